// The crash dump writer: names, the archive and what is left beside it, the error count, and
// its failures (folders that cannot be made, null arguments).
#include <gtest/gtest.h>

#include <tessel/global_data.h>
#include <tessel/sys_err_dump.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "support/fake_host.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

// DumpSysError puts the archive name straight after the folder text, so the separator has to be
// part of that text. Without it the archive would land beside the folder under a joined name, as
// FolderIsAPlainPrefix shows.
std::wstring folder_text(const fs::path& dir) {
  return dir.wstring() + tessel::platform::path_separator();
}

// Directory iteration has no defined order, so the names are sorted to let tests compare whole
// lists and index into them.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}


// Builds the shell command for the checking script. The script path and the target are quoted, but
// the options are appended as they are, so one string can carry several of them.
std::string check_archive(const std::string& target, const std::string& options = "") {
  return tessel_test::python() + std::string(" ") +
         tessel_test::shell_quote(std::string(TESSEL_SOURCE_DIR) +
                                  "/tests/diagnostics/check_crash_archive.py") +
         " " + tessel_test::shell_quote(target) + " " + options;
}

// Points the temporary folder (and so the diagnostics folder) at `dir` for one test.
class TempFolderOverride {
public:
  // Saves each variable before overwriting it. The environment belongs to the whole process, so
  // the object must be created before the call that looks up the folder and must live until the
  // test has finished with it.
  explicit TempFolderOverride(const fs::path& dir) {
    for (const wchar_t* name : kNames) {
      saved_.push_back(tessel::platform::environment_variable(name));
      tessel::platform::set_environment_variable(name, dir.wstring());
    }
  }
  ~TempFolderOverride() {
    for (std::size_t i = 0; i < saved_.size(); ++i)
      tessel::platform::set_environment_variable(kNames[i], saved_[i]);
  }

private:
  static constexpr const wchar_t* kNames[] = {L"TMPDIR", L"TMP", L"TEMP"};
  // Runs parallel to kNames: entry i is the earlier value of name i, which is how the destructor
  // pairs them.
  std::vector<std::optional<std::wstring>> saved_;
};

// The stamp is a four-digit year, five two-digit groups, a group of two or three digits and a last
// pair. "-Primary" is optional because it depends on the error count, which earlier tests in the
// same process may have changed. Used with regex_match, so the whole file name has to fit.
const std::regex kStampedArchive(
    R"(QuilletCrashInfo\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2,3}-\d{2}(-Primary)?\.zip)");

TEST(DumpSysError, PacksReportAndDumpAndRemovesTheLooseFiles) {
  fs::path dir = tessel_test::scratch_dir("packed");
  // Starts with a marker so that the checks on the path can pass only if the call really wrote it.
  wchar_t out[260] = L"untouched";
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false,
                              folder_text(dir).c_str(), nullptr, out);
  fs::path archive(out);
  // Compares the folders themselves, not their spelling, so a different form of the same path is
  // accepted.
  EXPECT_TRUE(fs::equivalent(dir, archive.parent_path())) << archive;
  EXPECT_TRUE(std::regex_match(archive.filename().string(), kStampedArchive)) << archive;
  // The archive is the only entry left: the report and the dump that went into it are gone.
  EXPECT_EQ(std::vector<std::string>{archive.filename().string()}, names_in(dir));
  tessel_test::expect_peer_ok(check_archive(tessel_test::host_path(dir), "--no-exception --lldb"),
                              "archive of a dump made without exception information");
  tessel_test::expect_peer_ok("unzip -tq " + tessel_test::shell_quote(tessel_test::host_path(archive)),
                              "unzip tests the archive");
}

TEST(DumpSysError, ArchiveNameIsTakenAsItStands) {
  fs::path dir = tessel_test::scratch_dir("named");
  wchar_t out[260] = {};
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false,
                              folder_text(dir).c_str(), L"my crash", out);
  // The given name is used whole: no stamp, no "-Primary" and no ".zip" is added, and the space in
  // it is kept.
  EXPECT_EQ(folder_text(dir) + L"my crash", std::wstring(out));
  EXPECT_EQ(std::vector<std::string>{"my crash"}, names_in(dir));
  tessel_test::expect_peer_ok(
      "unzip -tq " + tessel_test::shell_quote(tessel_test::host_path(dir / "my crash")),
      "unzip tests the named archive");
}

TEST(DumpSysError, FolderIsAPlainPrefix) {
  fs::path dir = tessel_test::scratch_dir("prefix");
  fs::path glued = dir / "glued";
  wchar_t out[260] = {};
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false,
                              glued.wstring().c_str(), nullptr, out);
  // The folder itself is made too (one level), and stays empty.
  std::vector<std::string> names = names_in(dir);
  // A shorter name sorts before a longer one that begins with it, so the empty folder "glued" is
  // first and the archive "gluedQuilletCrashInfo..." second.
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("glued", names[0]);
  EXPECT_TRUE(fs::is_empty(glued));
  EXPECT_EQ(0u, names[1].rfind("gluedQuilletCrashInfo", 0)) << names[1];
  EXPECT_EQ(glued.wstring(), std::wstring(out).substr(0, glued.wstring().size()));
}

TEST(DumpSysError, NullFolderMeansTheDiagnosticsFolder) {
  fs::path dir = tessel_test::scratch_dir("temp");
  // Must come before the calls below, which then resolve the diagnostics folder under this test's
  // own directory.
  TempFolderOverride temp(dir);
  wchar_t out[260] = {};
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false, nullptr,
                              nullptr, out);
  fs::path archive(out);
  ASSERT_TRUE(fs::exists(archive)) << archive;
  EXPECT_TRUE(fs::equivalent(dir / "quillet_dbg", archive.parent_path())) << archive;
  wchar_t folder[260] = {};
  EXPECT_EQ(1, CQvSysErrDump::GetDefDumpPath(260, folder));
  std::wstring text(folder);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(tessel::platform::path_separator(), text.back());
  // The reported folder ends with a separator, checked just above; it is cut off here to compare
  // the plain folder path.
  EXPECT_TRUE(fs::equivalent(dir / "quillet_dbg", fs::path(text.substr(0, text.size() - 1))));
}

TEST(DumpSysError, NullArgumentsAreAllowed) {
  fs::path dir = tessel_test::scratch_dir("nulls");
  TempFolderOverride temp(dir);
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false, nullptr,
                              nullptr, nullptr);
  // With a null output buffer the call cannot report the archive's path, so the result is found by
  // listing the folder.
  std::vector<std::string> names = names_in(dir / "quillet_dbg");
  ASSERT_EQ(1u, names.size());
  EXPECT_TRUE(std::regex_match(names[0], kStampedArchive)) << names[0];
}

// A regular file stands where a parent folder is needed, so neither one nor two levels below it
// can be made. The call must return normally and leave the blocking file as the only entry.
TEST(DumpSysError, FolderThatCannotBeMadeLeavesNothing) {
  fs::path dir = tessel_test::scratch_dir("blocked");
  tessel_test::write_bytes(dir / "file", "a file where a folder should be");
  for (const fs::path& folder : {dir / "file" / "sub", dir / "file" / "sub" / "deeper"}) {
    wchar_t out[260] = {};
    CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false,
                                folder_text(folder).c_str(), nullptr, out);
    // The output still receives the path the archive would have had, so a filled buffer does not
    // prove that an archive exists.
    EXPECT_EQ(folder_text(folder), std::wstring(out).substr(0, folder_text(folder).size()));
  }
  EXPECT_EQ(std::vector<std::string>{"file"}, names_in(dir));
}

TEST(DumpSysError, NamesTooLongForTheirBufferWriteNothing) {
  fs::path dir = tessel_test::scratch_dir("long");
  // The 250 characters, the separator and a stamped archive name of at least 45 characters come to
  // 296 even before the scratch path, more than the 260 of the buffer. The long folder name itself
  // stays below the usual limit of 255 for one name.
  std::wstring folder = folder_text(dir) + std::wstring(250, L'x') + L"/";
  wchar_t out[260] = L"untouched";
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, false,
                              folder.c_str(), nullptr, out);
  // The marker is replaced by an empty string, not by a shortened path, so a caller can tell this
  // case from the one where the folder could not be made.
  EXPECT_EQ(L"", std::wstring(out));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(DumpExceptionInfoFile, MakesMissingFoldersAndReplacesAFile) {
  fs::path dir = tessel_test::scratch_dir("dumpfile");
  // Two missing levels, a and b, have to be created before the dump can be written.
  fs::path path = dir / "a" / "b" / "x.dmp";
  EXPECT_NE(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal,
                                                    path.wstring().c_str()));
  std::string first = tessel_test::read_bytes(path);
  // A minidump file starts with these four characters. The same check after "old" is written over
  // the file proves that the second call replaced it.
  EXPECT_EQ("MDMP", first.substr(0, 4));
  tessel_test::write_bytes(path, "old");
  EXPECT_NE(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Data,
                                                    path.wstring().c_str()));
  EXPECT_EQ("MDMP", tessel_test::read_bytes(path).substr(0, 4));
  // Also shows that no temporary file stays beside the finished dump.
  EXPECT_EQ(std::vector<std::string>{"x.dmp"}, names_in(path.parent_path()));
}

TEST(DumpExceptionInfoFile, FailuresReturnZeroAndLeaveNoFile) {
  fs::path dir = tessel_test::scratch_dir("dumpfail");
  tessel_test::write_bytes(dir / "file", "x");
  EXPECT_EQ(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal,
                                                    (dir / "file" / "x.dmp").wstring().c_str()));
  EXPECT_EQ(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal, nullptr));
  EXPECT_EQ(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal, L""));
  // The path is a folder: no file can take its name.
  fs::create_directories(dir / "taken.dmp");
  EXPECT_EQ(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal,
                                                    (dir / "taken.dmp").wstring().c_str()));
  // None of the failures may leave a partial or temporary file: only the two entries the test made
  // itself remain.
  EXPECT_EQ((std::vector<std::string>{"file", "taken.dmp"}), names_in(dir));
  EXPECT_TRUE(fs::is_empty(dir / "taken.dmp"));
}

TEST(DumpVEHInfoFile, WritesOneDataDumpInTheDiagnosticsFolder) {
  fs::path dir = tessel_test::scratch_dir("veh");
  TempFolderOverride temp(dir);
  // Remembered because the count is shared by the process and need not be zero here; the dump must
  // leave it as it was.
  unsigned long before = CQvSysErrDump::GetErrCount();
  CQvSysErrDump::DumpVEHInfoFile(nullptr);
  std::vector<std::string> names = names_in(dir / "quillet_dbg");
  ASSERT_EQ(1u, names.size());
  EXPECT_TRUE(std::regex_match(
      names[0], std::regex(R"(CrashDmp\d{4}(-\d{2}){5}-\d{2,3}-\d{2}-VEH\.dmp)")))
      << names[0];
  EXPECT_EQ(before, CQvSysErrDump::GetErrCount());
}

TEST(GetDefDumpPath, CutsToTheBuffer) {
  std::wstring folder = tessel::platform::diagnostics_folder();
  // Filled with marks so that leftovers would show. A size of 6 leaves room for five characters
  // and the terminator, so exactly the first five characters of the folder are expected.
  wchar_t small[6] = {L'?', L'?', L'?', L'?', L'?', L'?'};
  EXPECT_EQ(1, CQvSysErrDump::GetDefDumpPath(6, small));
  EXPECT_EQ(folder.substr(0, 5), std::wstring(small));
  // A zero size with a null buffer also returns 1, so the return value does not tell whether the
  // path was cut.
  EXPECT_EQ(1, CQvSysErrDump::GetDefDumpPath(0, nullptr));
  wchar_t full[260] = {};
  CQvSysErrDump::GetDefDumpPath(260, full);
  EXPECT_EQ(folder, std::wstring(full));
  std::wstring tail = std::wstring(L"quillet_dbg") + tessel::platform::path_separator();
  EXPECT_EQ(tail, folder.substr(folder.size() - tail.size()));
}

// The count is process-wide, so its story is told in a process of its own.
void error_count_story(const std::string& folder) {
  // A failed expectation inside the child process would not reach the parent's results, so each
  // failure is printed to stderr and turned into exit status 1, which EXPECT_EXIT notices.
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  };
  if (CQvSysErrDump::GetErrCount() != 0) fail("a fresh process has counted errors");
  fs::path dir(folder);
  std::wstring f = folder_text(dir);
  // Makes one report, counted or not, and returns only the archive's file name, which is where the
  // primary mark shows.
  auto report = [&](bool count) {
    wchar_t out[260] = {};
    CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, CQvSysErrDump::Normal, count,
                                f.c_str(), nullptr, out);
    return fs::path(out).filename().string();
  };
  auto primary = [](const std::string& name) {
    return name.find("-Primary.zip") != std::string::npos;
  };
  // The count goes from 0 to 1 and the report is still primary, so the mark belongs to the first
  // counted error. An uncounted report then leaves the count at 1 and is primary too; the next
  // counted one raises it to 2 and is not.
  if (!primary(report(true))) fail("the first counted report is not primary");
  if (CQvSysErrDump::GetErrCount() != 1) fail("count after the first report");
  if (!primary(report(false))) fail("an uncounted report at count 1 is not primary");
  if (primary(report(true))) fail("the second counted report is primary");
  // Returns the 2 left by the two counted reports and raises the count to 3. It writes no archive.
  if (CQvSysErrDump::IncreaseErrCount() != 2) fail("IncreaseErrCount returns the old count");
  if (CQvSysErrDump::GetErrCount() != 3) fail("IncreaseErrCount counts one");
  // The child has to end here: if the function returned, EXPECT_EXIT would report that the process
  // did not exit.
  std::exit(0);
}

TEST(ErrorCount, FirstCountedReportIsPrimary) {
  // This style starts the test program afresh for the child, so the count begins at zero whatever
  // ran before. The child runs this test from its beginning, so scratch_dir must give it the same
  // path for the parent to find its archives.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = tessel_test::scratch_dir("count");
  EXPECT_EXIT(error_count_story(dir.string()), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> names = names_in(dir);
  // One archive for each of the three reports, made at counts 1, 1 and 2; the first two carry the
  // primary mark.
  ASSERT_EQ(3u, names.size());
  int primaries = 0;
  for (const std::string& n : names) primaries += n.find("-Primary") != std::string::npos;
  EXPECT_EQ(2, primaries);
}

TEST(ErrorCount, IncreaseReturnsTheCountBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsigned long a = CQvSysErrDump::IncreaseErrCount();
        unsigned long b = CQvSysErrDump::GetErrCount();
        std::exit(a == 0 && b == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Counts the attempts to start a thread, including refused ones, since both checks below raise it
// before they answer.
int g_thread_starts = 0;
bool count_start() {
  ++g_thread_starts;
  return true;
}
bool refuse_start() {
  ++g_thread_starts;
  return false;
}

// Installs a check for one block and resets the counter, so each block counts from zero. The
// destructor clears the check instead of restoring an earlier one, so these scopes must not be
// nested.
struct StartCheckScope {
  explicit StartCheckScope(tessel::platform::ThreadStartCheck check) {
    g_thread_starts = 0;
    tessel::platform::set_thread_start_check(check);
  }
  ~StartCheckScope() { tessel::platform::set_thread_start_check(nullptr); }
};

// Without exception information the dump is written from a thread of its own; when none can
// be started, from the calling thread.
TEST(DumpExceptionInfoFile, NoPointersWritesFromAThreadOfItsOwn) {
  fs::path dir = tessel_test::scratch_dir("thread");
  {
    StartCheckScope check(count_start);
    EXPECT_NE(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal,
                                                      (dir / "own.dmp").wstring().c_str()));
    EXPECT_EQ(1, g_thread_starts);
  }
  {
    StartCheckScope check(refuse_start);
    EXPECT_NE(0, CQvSysErrDump::DumpExceptionInfoFile(nullptr, CQvSysErrDump::Normal,
                                                      (dir / "caller.dmp").wstring().c_str()));
    // The refused start was tried once and not repeated, yet the call above still succeeded, so
    // the dump was written without the extra thread.
    EXPECT_EQ(1, g_thread_starts);
  }
  for (const char* name : {"own.dmp", "caller.dmp"})
    EXPECT_EQ("MDMP", tessel_test::read_bytes(dir / name).substr(0, 4)) << name;
}

// The stream types in a minidump's directory (empty when the bytes are no MDMP file).
std::vector<std::uint32_t> stream_types(const std::string& dump) {
  // Reads four bytes as a little-endian number, starting with the highest: 09 00 00 00 gives 9.
  // The cast keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
  // The caller must make sure that four bytes exist at the offset.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(dump[at + i]);
    return v;
  };
  std::vector<std::uint32_t> types;
  // The header takes 32 bytes, so shorter input returns before the fixed offsets are read.
  if (dump.size() < 32 || dump.compare(0, 4, "MDMP") != 0) return types;
  const std::uint32_t count = u32(8), directory = u32(12);
  // A directory entry is 12 bytes long and starts with its stream type. The end of each entry is
  // checked before it is read, so a truncated directory gives fewer types instead of a read past
  // the end. The 64-bit constant keeps a large offset from wrapping round in that check.
  for (std::uint32_t i = 0; i < count && directory + 12ull * (i + 1) <= dump.size(); ++i)
    types.push_back(u32(directory + 12 * i));
  return types;
}

// The host's configuration-option object holding "DumpType", deposited for one test.
class DumpTypeOption {
public:
  explicit DumpTypeOption(const wchar_t* value) {
    object_.set(L"DumpType", value);
    CQvGlobalData::SetCfgInternalOption(&object_);
  }
  // Takes the pointer back before object_ is destroyed, as members are destroyed only after the
  // destructor's body has run. The global data would otherwise keep the address of a dead object.
  ~DumpTypeOption() { CQvGlobalData::SetCfgInternalOption(nullptr); }
  const std::vector<std::wstring>& asked() const { return object_.asked(); }

private:
  tessel_test::FakeCfgOption object_;
};

// An unhandled exception at the Normal level asks for "DumpType"; 1 or 2 leave an extra full or
// data dump of the same stamp beside the archive, which stays as it is. Other types and
// levels do not read the option.
TEST(DumpSysError, DumpTypeOptionAddsAnExtraDump) {
  constexpr std::uint32_t kMemory64List = 9;
  struct Case {
    const char* name;
    CQvSysErrDump::EExceptionType type;
    CQvSysErrDump::EDumpLevel level;
    const wchar_t* option;
    bool asked;
    const char* extra;  // the extra dump's suffix, or null for none
  } cases[] = {
      {"full", CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, L"1", true, "-Full.dmp"},
      {"data", CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, L"2", true, "-Data.dmp"},
      {"other value", CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, L"3", true, nullptr},
      {"not a number", CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, L"full", true, nullptr},
      {"caught exception", CQvSysErrDump::SEH, CQvSysErrDump::Normal, L"1", false, nullptr},
      {"full level", CQvSysErrDump::Unhandled, CQvSysErrDump::Full, L"1", false, nullptr},
      {"data level", CQvSysErrDump::Unhandled, CQvSysErrDump::Data, L"2", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = tessel_test::scratch_dir(std::string("dumptype-") + c.name);
    DumpTypeOption option(c.option);
    wchar_t out[260] = {};
    CQvSysErrDump::DumpSysError(nullptr, c.type, c.level, false, folder_text(dir).c_str(),
                                nullptr, out);
    // The exact list shows that the option is read once and nothing else is asked for. Rows with
    // an unusable value still count as asked; they only lead to no extra dump.
    EXPECT_EQ(c.asked ? std::vector<std::wstring>{L"DumpType"} : std::vector<std::wstring>{},
              option.asked());
    fs::path archive(out);
    // Cuts the fixed start and the extension from the archive's name. A "-Primary" mark stays in
    // the remainder when there is one, so the extra dump's name must carry it as well.
    std::string stamp = archive.stem().string().substr(std::string("QuilletCrashInfo").size());
    std::vector<std::string> expected{archive.filename().string()};
    if (c.extra != nullptr) expected.push_back("CrashDmp" + stamp + c.extra);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected, names_in(dir));
    tessel_test::expect_peer_ok(check_archive(tessel_test::host_path(dir), "--no-exception"),
                                std::string("archive beside the extra dump: ") + c.name);
    if (c.extra == nullptr) continue;
    std::vector<std::uint32_t> types =
        stream_types(tessel_test::read_bytes(dir / ("CrashDmp" + stamp + c.extra)));
    ASSERT_FALSE(types.empty()) << "the extra dump is no minidump";
    // Only the full dump carries all memory, as a Memory64List.
    bool full_memory = std::find(types.begin(), types.end(), kMemory64List) != types.end();
    // Checks both directions: the full dump must have the stream and the data dump must lack it.
    EXPECT_EQ(std::string(c.extra) == "-Full.dmp", full_memory);
  }
}

// Without a configuration-option object "DumpType" reads 0: no extra dump.
TEST(DumpSysError, NoExtraDumpWithoutTheOption) {
  // DumpTypeOption clears the global pointer when it is destroyed, so a run of the test above
  // leaves no option object behind for this one.
  fs::path dir = tessel_test::scratch_dir("dumptype");
  CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, false,
                              folder_text(dir).c_str(), nullptr, nullptr);
  std::vector<std::string> names = names_in(dir);
  ASSERT_EQ(1u, names.size());
  EXPECT_TRUE(std::regex_match(names[0], kStampedArchive)) << names[0];
}

}  // namespace
