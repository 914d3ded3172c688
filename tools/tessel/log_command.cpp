// tessel log: CQvFunLog::WriteLog from the command line, and its demo step.
#include <tessel/log.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "options.h"
#include "demo.h"
#include "errors/log_files.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Appends messages to the function log from the command line. run_log turns the type into an enum
// value through parse_type, optionally switches logging on, notes the size of the log file and
// writes one line per message; it then judges success by whether the file has grown. demo_log
// switches logging on itself, writes one line and reads the end of the file back. Both set the
// shared flag CQvFunLog::m_bIsEnableLog, which must happen before WriteLog is called.
struct TypeName {
  const char* name;
  CQvFunLog::ELogType type;
};

constexpr TypeName kTypeNames[] = {
    {"framework", CQvFunLog::eLogFrameWork}, {"db", CQvFunLog::eLogDB},
    {"print", CQvFunLog::eLogPrint},         {"draft-info", CQvFunLog::eLogDraftInfo},
    {"draft-view", CQvFunLog::eLogDraftView}, {"others", CQvFunLog::eLogOthers},
};

std::string lower(std::string text) {
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A name of the table, or any int (numbers outside 0-5 log to the "others" file).
bool parse_type(const std::string& text, CQvFunLog::ELogType& type) {
  // Names match in either case, since the table is in lower case: "DB" finds "db".
  std::string name = lower(text);
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) {
      type = t.type;
      return true;
    }
  }
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it, so an older error would be mistaken for
  // one here.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Text left over, as in "12x", is refused. The range test matters where long is wider than int,
  // and the space test because strtol skips leading blanks and would take " 3". "-1" is accepted.
  if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX ||
      std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  type = static_cast<CQvFunLog::ELogType>(value);
  return true;
}

long long file_size(const std::wstring& path) {
  platform::File file;
  // -1 for a file that cannot be opened is below any real size, so in run_log a log created by the
  // first message counts as growth.
  if (!file.open(path, platform::File::Mode::Read)) return -1;
  return file.size();
}

int run_log(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {{"--enable"}}, parsed, error)) return usage_error("log", error);
  const bool force = parsed.has("--enable");
  const Args& args = parsed.arguments;
  const std::size_t i = 0;
  if (args.size() < 2) return usage_error("log", "expected a log type and a message");
  CQvFunLog::ELogType type;
  if (!parse_type(args[i], type)) return usage_error("log", "unknown log type '" + args[i] + "'");

  if (force) CQvFunLog::m_bIsEnableLog = true;
  const std::wstring path = errors::log_file_path(type);
  const long long before = file_size(path);
  for (std::size_t m = i + 1; m < args.size(); ++m)
    CQvFunLog::WriteLog(type, platform::from_utf8(args[m]).c_str());

  const std::string shown = platform::to_utf8(path);
  // Tested after the calls: with logging off, an unchanged file is expected, and the command ends
  // with status 0.
  if (!CQvFunLog::m_bIsEnableLog) {
    std::wstring setup = errors::setup_file_path();
    std::printf("logging is off (\"LogEnabled\" in %s is not 1): nothing written\n",
                setup.empty() ? "setup.ini" : platform::to_utf8(setup).c_str());
    return 0;
  }
  // If the log could not be opened either before or after, both sizes are -1 and this reports the
  // failure too.
  if (file_size(path) <= before) {
    std::fprintf(stderr, "tessel log: could not append to %s\n", shown.c_str());
    return 1;
  }
  std::printf("logged %zu line(s) to %s\n", args.size() - i - 1, shown.c_str());
  return 0;
}

int demo_log(const std::wstring&) {
  // The log lies in the system's diagnostics folder, not in the demo folder; switch it on the
  // way a host may, by setting the exported flag.
  CQvFunLog::m_bIsEnableLog = true;
  const std::wstring path = errors::log_file_path(CQvFunLog::eLogFrameWork);
  CQvFunLog::WriteLog(CQvFunLog::eLogFrameWork, L"Tessel demo: 日志 (a line in code page 936)");
  std::string bytes;
  if (!platform::read_file(path, bytes) || bytes.size() < 2) {
    std::printf("   could not read back %s\n", platform::to_utf8(path).c_str());
    return 1;
  }
  // Starts at size - 3 to pass over the line end that closes the file: in "a\r\nbc\r\n", 7 bytes,
  // the search from 4 finds 1, and start becomes 3. Searching the raw bytes works because the
  // second byte of a code page 936 character is never CR or LF.
  std::size_t start = bytes.rfind("\r\n", bytes.size() - 3);
  start = start == std::string::npos ? 0 : start + 2;
  std::wstring last;
  platform::from_code_page(936, std::string_view(bytes).substr(start), last);
  while (!last.empty() && (last.back() == L'\n' || last.back() == L'\r')) last.pop_back();
  std::printf("   appended to %s:\n   %s\n", platform::to_utf8(path).c_str(),
              platform::to_utf8(last).c_str());
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("log", "log [--enable] TYPE MESSAGE...  append lines to the function log",
               tessel::cli::run_log,
               "tessel log [--enable] TYPE MESSAGE...\n"
               "  Appends one line per MESSAGE to the log file of TYPE: a number (0-5; others\n"
               "  go to the \"others\" file) or framework, db, print, draft-info, draft-view,\n"
               "  others. Logging follows \"LogEnabled\" in setup.ini in the installation root\n"
               "  (TESSEL_ROOT when set), as the library does; --enable switches it on.\n"
               "  The files lie in the \"Log\" folder of the diagnostics folder.");

TESSEL_DEMO_STEP(12, "Function log", tessel::cli::demo_log);
