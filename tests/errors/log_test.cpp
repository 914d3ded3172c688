// The function log: the switch in setup.ini, the files of the log types, and the bytes of each
// line (stamp, code page 936, CR LF), also with many threads and processes appending at once.
#include <tessel/log.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/text.h"
#include "support/peer.h"

namespace fs = std::filesystem;

namespace {

// The path is made absolute and given the platform's separators, so that it holds whatever the
// working directory is.
std::wstring native(const fs::path& path) {
  return fs::absolute(path).make_preferred().wstring();
}

// Gives the local time in the log's stamp format. Zero padding makes it 19 characters wide in each
// case, which lets LineBytes compare stamps as plain strings.
std::string stamp_now() {
  tessel::platform::LocalTime t = tessel::platform::local_time();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

// Points the installation root and the temporary folder at a scratch folder, and puts the log
// switch back to its state at load so that each test reads its own setup.ini.
class FunLog : public testing::Test {
protected:
  void SetUp() override {
    dir_ = scratch_dir("log");
    root_ = dir_ / "root";
    temp_ = dir_ / "temp";
    fs::create_directories(root_);
    fs::create_directories(temp_);
    // The old values have to be saved before the first change below, or TearDown would restore the
    // scratch paths.
    for (const wchar_t* name : {L"TESSEL_ROOT", L"TMPDIR", L"TMP", L"TEMP"})
      saved_.push_back({name, tessel::platform::environment_variable(name)});
    tessel::platform::set_environment_variable(L"TESSEL_ROOT", native(root_));
    // All three names are set because the variable that decides the temporary folder differs by
    // platform: TMPDIR on POSIX systems, TMP or TEMP on Windows.
    for (const wchar_t* name : {L"TMPDIR", L"TMP", L"TEMP"})
      tessel::platform::set_environment_variable(name, native(temp_));
    reset_switch();
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_)
      tessel::platform::set_environment_variable(name, value);
    reset_switch();
  }

  // The switch is static and shared by the whole process. With m_bIsInit false, the next WriteLog
  // reads setup.ini again; without this reset a test would inherit the decision of the one before.
  static void reset_switch() {
    CQvFunLog::m_bIsInit = false;
    CQvFunLog::m_bIsEnableLog = false;
  }

  void write_setup(const std::string& text) { write_bytes(root_ / "setup.ini", text); }
  // Only writes the file, so it has to run before the first WriteLog after a reset. The section
  // name must be spelt exactly like this: the "other section" case below shows that another
  // spelling leaves the log off.
  void enable() { write_setup("[Setup Infomation]\r\nLogEnabled=1\r\n"); }

  // The fixture never creates this folder, so its existence proves that WriteLog got as far as
  // writing.
  fs::path diagnostics() const { return temp_ / "quillet_dbg"; }
  fs::path log_file(const char* name) const { return diagnostics() / "Log" / name; }

  std::string log_bytes(const char* name) const { return tessel_test::read_bytes(log_file(name)); }

  static void write_bytes(const fs::path& path, const std::string& bytes) {
    tessel_test::write_bytes(path, bytes);
  }
  static fs::path scratch_dir(const std::string& name) { return tessel_test::scratch_dir(name); }

  fs::path dir_, root_, temp_;
  // The optional can tell a variable that was not set from one that was empty. The names point at
  // literals, which stay valid.
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

// The log is on only when the value reads as the number 1. "001", "+1" and "1 ; on" all give 1,
// while 2, -1 and 11 are not zero and still leave it off.
TEST_F(FunLog, SetupFileDecidesOnceWhetherLinesAreWritten) {
  struct Case {
    const char* what;
    const char* setup;  // null: no setup.ini at all
    bool on;
  } cases[] = {
      {"no setup.ini", nullptr, false},
      {"no key", "[Setup Infomation]\r\nOther=1\r\n", false},
      {"other section", "[Setup Information]\r\nLogEnabled=1\r\n", false},
      {"empty", "[Setup Infomation]\r\nLogEnabled=\r\n", false},
      {"0", "[Setup Infomation]\r\nLogEnabled=0\r\n", false},
      {"2", "[Setup Infomation]\r\nLogEnabled=2\r\n", false},
      {"-1", "[Setup Infomation]\r\nLogEnabled=-1\r\n", false},
      {"11", "[Setup Infomation]\r\nLogEnabled=11\r\n", false},
      {"word", "[Setup Infomation]\r\nLogEnabled=yes\r\n", false},
      {"1", "[Setup Infomation]\r\nLogEnabled=1\r\n", true},
      {"blanks and zeros", "[Setup Infomation]\r\nLogEnabled =   001\r\n", true},
      {"sign", "[Setup Infomation]\r\nLogEnabled=+1\r\n", true},
      {"trailing text", "[Setup Infomation]\r\nLogEnabled=1 ; on\r\n", true},
      {"LF lines, other case", "[setup infomation]\nlogenabled=1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts without folder or setup.ini and with the switch reset; otherwise files or
    // the decision of an earlier case would answer for this one.
    fs::remove_all(diagnostics());
    fs::remove(root_ / "setup.ini");
    if (c.setup != nullptr) write_setup(c.setup);
    reset_switch();
    CQvFunLog::WriteLog(CQvFunLog::eLogDB, L"x");
    // The decision counts as made even when there is no setup.ini, so a missing file is not looked
    // for again.
    EXPECT_TRUE(CQvFunLog::m_bIsInit);
    EXPECT_EQ(CQvFunLog::m_bIsEnableLog, c.on);
    // Off: not even the folders are made.
    EXPECT_EQ(fs::exists(diagnostics()), c.on);
    EXPECT_EQ(fs::exists(log_file("Log_DB.txt")), c.on);
  }
}

TEST_F(FunLog, SwitchIsReadOnceAndTheHostMayTurnItOn) {
  write_setup("[Setup Infomation]\r\nLogEnabled=0\r\n");
  CQvFunLog::WriteLog(CQvFunLog::eLogPrint, L"off");
  enable();  // too late for this process
  CQvFunLog::WriteLog(CQvFunLog::eLogPrint, L"still off");
  EXPECT_FALSE(fs::exists(diagnostics()));

  // m_bIsInit is still true from the first call, so WriteLog does not go back to setup.ini and the
  // value set here stands.
  CQvFunLog::m_bIsEnableLog = true;
  CQvFunLog::WriteLog(CQvFunLog::eLogPrint, L"on");
  std::string bytes = log_bytes("Log_Print.txt");
  EXPECT_NE(bytes.find("] on\r\n"), std::string::npos) << bytes;
  // This one search covers both earlier messages, as "still off" contains "off" too.
  EXPECT_EQ(bytes.find("off"), std::string::npos);
}

TEST_F(FunLog, EachTypeHasItsFile) {
  enable();
  struct Case {
    int type;
    const char* file;
  } cases[] = {
      {0, "Log_Frame_Work.txt"}, {1, "Log_DB.txt"},         {2, "Log_Print.txt"},
      {3, "Log_Draft_Info.txt"}, {4, "Log_Draft_View.txt"}, {5, "Log_Others.txt"},
      {6, "Log_Others.txt"},     {-1, "Log_Others.txt"},    {1000, "Log_Others.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string message = "type " + std::to_string(c.type);
    // The cast lets values without a log type of their own through, such as -1 and 1000, which
    // must land in Log_Others.txt.
    CQvFunLog::WriteLog(static_cast<CQvFunLog::ELogType>(c.type),
                        tessel::platform::from_utf8(message).c_str());
    // Each message carries its type number, because four cases share one file. The closing CR LF
    // keeps "type 1" from matching the start of "type 1000".
    EXPECT_NE(log_bytes(c.file).find("] " + message + "\r\n"), std::string::npos);
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(diagnostics() / "Log"))
    files.insert(entry.path().filename().string());
  // Comparing the whole listing also catches a stray file: nine calls must leave exactly six.
  EXPECT_EQ(files, (std::set<std::string>{"Log_DB.txt", "Log_Draft_Info.txt",
                                          "Log_Draft_View.txt", "Log_Frame_Work.txt",
                                          "Log_Others.txt", "Log_Print.txt"}));
}

// Messages that are null, empty or only white space get no stamp but still get a line end. A line
// feed inside a message becomes CR LF, so " \t\n" ends in two of them. The emoji gives a single
// '?', even where wchar_t needs two units for it.
TEST_F(FunLog, LineBytes) {
  enable();
  struct Case {
    const char* what;
    const wchar_t* message;
    bool stamped;
    const char* bytes;  // after the stamp, when there is one
  } cases[] = {
      {"plain", L"hello", true, "hello\r\n"},
      {"blanks kept", L"  x  ", true, "  x  \r\n"},
      {"line feed inside", L"a\nb", true, "a\r\nb\r\n"},
      {"Chinese in code page 936", L"\u65e5\u5fd7 log", true, "\xC8\xD5\xD6\xBE log\r\n"},
      // Characters that code page 936 lacks become '?'; the rest of the line stays.
      {"outside code page 936", L"a\u0627b\U0001F600c", true, "a?b?c\r\n"},
      {"empty", L"", false, "\r\n"},
      {"null", nullptr, false, "\r\n"},
      {"blanks only", L"   ", false, "   \r\n"},
      {"white space only", L" \t\n", false, " \t\r\n\r\n"},
  };
  const std::regex stamp_pattern(R"(\[(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2})\] )");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file leaves just this case's line to compare. On the first round there is
    // nothing to remove, which is not an error.
    fs::remove(log_file("Log_Draft_Info.txt"));
    // The clock is read before and after the call, so the check holds even if the second changes
    // in between.
    const std::string before = stamp_now();
    CQvFunLog::WriteLog(CQvFunLog::eLogDraftInfo, c.message);
    const std::string after = stamp_now();
    std::string bytes = log_bytes("Log_Draft_Info.txt");
    if (c.stamped) {
      std::smatch m;
      // match_continuous ties the match to the first byte, so a stamp further on in the line does
      // not count.
      ASSERT_TRUE(std::regex_search(bytes, m, stamp_pattern,
                                    std::regex_constants::match_continuous))
          << bytes;
      // Fixed-width fields order as text.
      EXPECT_GE(m[1].str(), before);
      EXPECT_LE(m[1].str(), after);
      // The match holds iterators into bytes, so both stamp comparisons have to come before this
      // assignment replaces the string.
      bytes = m.suffix();
    }
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST_F(FunLog, AppendsAndCreatesMissingFolders) {
  enable();
  EXPECT_FALSE(fs::exists(diagnostics()));
  CQvFunLog::WriteLog(CQvFunLog::eLogOthers, L"one");
  // An empty message is appended without a stamp. It disappears with the folder below, so the
  // final pattern has no place for it.
  CQvFunLog::WriteLog(CQvFunLog::eLogOthers, L"");
  // The Log folder gone: made again; the diagnostics folder stays.
  fs::remove_all(diagnostics() / "Log");
  CQvFunLog::WriteLog(CQvFunLog::eLogOthers, L"two");
  CQvFunLog::WriteLog(CQvFunLog::eLogOthers, L"three");
  // Nineteen characters is the width of the stamp without brackets. regex_match must cover the
  // whole file, so it also proves that "three" was added after "two" and that nothing older
  // remained.
  const std::regex expected(
      R"(\[[0-9-]{19}\] two\r\n\[[0-9-]{19}\] three\r\n)");
  EXPECT_TRUE(std::regex_match(log_bytes("Log_Others.txt"), expected))
      << log_bytes("Log_Others.txt");
}

TEST_F(FunLog, FolderThatCannotBeMadeLosesTheLineQuietly) {
  enable();
  // A regular file under the folder's name makes creating the folder fail on any platform, without
  // touching permissions.
  write_bytes(diagnostics(), "a file where the folder should be");
  CQvFunLog::WriteLog(CQvFunLog::eLogDB, L"lost");
  EXPECT_TRUE(fs::is_regular_file(diagnostics()));
  // A later call, once the folder can be made, writes again.
  fs::remove(diagnostics());
  // There is no reset before this call: the switch is still on, and the earlier failure must not
  // have turned it off.
  CQvFunLog::WriteLog(CQvFunLog::eLogDB, L"kept");
  EXPECT_NE(log_bytes("Log_DB.txt").find("] kept\r\n"), std::string::npos);
}

// Splits a log into lines and checks that each is a whole "[stamp] message".
std::multiset<std::string> whole_lines(const std::string& bytes) {
  // Group 1 is the repeated two-digit part of the stamp, so the message is group 2. The regex is
  // static to be compiled only once.
  static const std::regex line(R"(\[[0-9]{4}(-[0-9]{2}){5}\] (.*))");
  // A multiset keeps duplicates, so a line written twice is noticed, and it drops the order, which
  // concurrent writers do not fix.
  std::multiset<std::string> messages;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line: " << bytes.substr(start);
      // Going on would be wrong here: npos plus 2 wraps round to 1, and the loop would start over
      // near the beginning.
      break;
    }
    std::string text = bytes.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(text, m, line))
      messages.insert(m[2].str());
    else
      ADD_FAILURE() << "broken line: " << text;
    start = end + 2;
  }
  return messages;
}

// Lists the messages missing from or extra in `actual` (a few of each).
std::string difference(const std::multiset<std::string>& actual,
                       const std::multiset<std::string>& expected) {
  std::string out;
  int shown = 0;
  // Two passes are needed, since one direction alone would overlook messages that exist only in
  // the other set.
  for (const auto& [from, to, label] :
       {std::tuple{&expected, &actual, "missing: "}, std::tuple{&actual, &expected, "extra: "}}) {
    for (const std::string& m : *from)
      if (to->count(m) != from->count(m) && shown++ < 10) out += label + m + "\n";
  }
  if (actual.size() != expected.size())
    out += std::to_string(actual.size()) + " lines, not " + std::to_string(expected.size());
  // An empty result means that both sets hold the same messages equally often, which is why
  // callers compare it with "".
  return out;
}

TEST_F(FunLog, LinesFromConcurrentThreadsStayWhole) {
  enable();
  constexpr int kThreads = 8;
  constexpr int kLines = 150;
  std::multiset<std::string> expected;
  // Each thread has its own letter and length, from 40 times 'a' to 89 times 'h', so bytes mixed
  // from two lines make a message that is not expected. In all there are 8 times 150, or 1200
  // lines.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                      std::string(40 + t * 7, static_cast<char>('a' + t)));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is captured by value, because it changes while the thread runs. The text
    // built inside must stay the same as the one put into expected above.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                              " " + std::string(40 + t * 7, static_cast<char>('a' + t));
        CQvFunLog::WriteLog(CQvFunLog::eLogFrameWork,
                            tessel::platform::from_utf8(message).c_str());
      }
    });
  }
  // All threads must have finished before the file is read and before TearDown resets the switch
  // they use.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(difference(whole_lines(log_bytes("Log_Frame_Work.txt")), expected), "");
}

TEST_F(FunLog, LinesFromConcurrentProcessesStayWhole) {
  // The CLI appends through the same code in processes of its own. Under Wine a Windows
  // program cannot start and wait for Linux processes, so only the Linux build runs this.
  if (!tessel_test::peers_run_now()) return;
  const char* cli = std::getenv("TESSEL_CLI");
  ASSERT_NE(cli, nullptr);
  enable();
  constexpr int kProcesses = 4;
  constexpr int kLines = 200;
  // The exported variables send each CLI process to this test's setup.ini and temporary folder.
  // Quoting keeps paths with blanks whole.
  std::string command = "export TESSEL_ROOT=" + tessel_test::shell_quote(root_.string()) +
                        " TMPDIR=" + tessel_test::shell_quote(temp_.string()) + "; ";
  std::multiset<std::string> expected;
  for (int p = 0; p < kProcesses; ++p) {
    // One process gets all 200 messages as arguments of a single command, so the four processes
    // append 800 lines to one file.
    command += tessel_test::shell_quote(cli) + " log draft-view";
    for (int i = 0; i < kLines; ++i) {
      std::string message = "process " + std::to_string(p) + " line " + std::to_string(i) +
                            " " + std::string(60, static_cast<char>('a' + p));
      expected.insert(message);
      command += " " + tessel_test::shell_quote(message);
    }
    // The ampersand puts the process in the background, so that the four overlap instead of
    // running one after another.
    command += " >/dev/null & ";
  }
  // Without wait the shell could end before its children, and the log would be read too early. A
  // plain wait returns zero whatever the children returned, so a process that failed shows up as
  // missing lines in the last check.
  command += "wait";
  tessel_test::PeerResult result = tessel_test::run_peer(command);
  ASSERT_TRUE(result.ran);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(difference(whole_lines(log_bytes("Log_Draft_View.txt")), expected), "");
}

}  // namespace
