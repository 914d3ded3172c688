// The CLI's version-compare, log and exception commands as a user runs them: output, exit status, and
// usage on standard error for bad arguments. Under Wine the Windows program runs through
// cmake/wine-run after the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/peer.h"

namespace {

using tessel_test::shell_quote;

std::string cli() {
  const char* path = std::getenv("TESSEL_CLI");
  std::string program = shell_quote(tessel_test::host_path(path != nullptr ? path : "tessel"));
  if (!tessel_test::peers_run_now())
    program = shell_quote(std::string(TESSEL_SOURCE_DIR) + "/cmake/wine-run") + " " + program;
  return program;
}

// Recorded peer commands are one line each: line feeds travel as \n for printf %b.
std::string escape_line_feeds(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

struct Case {
  std::vector<std::string> args;
  int status;
  const char* output;  // the start of standard output, or, for status 2, a part of stderr
};

const Case kCases[] = {
    {{"version-compare", "1.2.3", "1.5"}, 0, "higher (3)"},
    {{"version-compare", "2.0.0.0", "10.0.0.0"}, 0, "lower (2)"},
    {{"version-compare", "1.0.0.1", "1.0.0.2"}, 0, "equal (1)"},
    {{"version-compare", "5", "1.0"}, 1, ""},
    {{"version-compare", "1.0", ""}, 1, ""},
    {{"version-compare", "1.0"}, 2, "usage: tessel version-compare FIRST SECOND"},
    {{"version-compare", "1.0", "2.0", "3.0"}, 2, "expected two version texts"},
    {{"log"}, 2, "usage: tessel log"},
    {{"log", "1"}, 2, "expected a log type and a message"},
    {{"log", "bogus", "x"}, 2, "unknown log type 'bogus'"},
    {{"log", "1.5", "x"}, 2, "unknown log type '1.5'"},
    {{"log", "--loud", "1", "x"}, 2, "unknown option '--loud'"},
    // The installation root below has no setup.ini: logging stays off.
    {{"log", "db", "x"}, 0, "logging is off"},
    {{"log", "-1", "x"}, 0, "logging is off"},
    // Options go anywhere before "--": --enable after the type is an option, not a message.
    {{"log", "0", "--enable", "x"}, 0, "logged 1 line(s) to "},
    {{"log", "0", "--", "--enable"}, 0, "logging is off"},
    {{"log", "0", "x", "--loud"}, 2, "unknown option '--loud'"},
    {{"version-compare", "--new", "1"}, 2, "unknown option '--new'"},
    {{"exception", "crx", "1", "a.cpp", "1", "--quiet"}, 2, "unknown option '--quiet'"},
    // --help anywhere shows the usage and does nothing else.
    {{"version-compare", "1.0", "--help"}, 0, "usage: tessel version-compare"},
    {{"zip", "never-written.zip", "x", "-h"}, 0, "usage: tessel zip OUT.zip PATH..."},
    {{"xls", "cat", "book.xls", "--help"}, 0, "usage: tessel xls info FILE"},
    {{"demo", "--help"}, 0, "usage: tessel demo"},
    {{"exception", "command", "42", "edit.cpp", "120", "Bad input"}, 0,
     " A Command Exception occurs at edit.cpp(120) \n ExceptionCode is  000000000000002A\n"
     " Detail description : Bad input "},
    {{"exception", "se", "0xC0000005", "a.cpp", "-1"}, 0,
     " A SEH Exception occurs at a.cpp(-1) \n ExceptionCode is  00000000C0000005\n"
     " Detail description : Unknown exception "},
    {{"exception", "oops", "1", "a.cpp", "1"}, 2, "unknown kind 'oops'"},
    {{"exception", "crx", "0x100000000", "a.cpp", "1"}, 2, "CODE must be a number"},
    {{"exception", "crx", "1", "a.cpp", "x"}, 2, "LINE must be a number"},
    {{"exception", "se", "1", "a.cpp", "1", "msg"}, 2, "carries no message"},
};

TEST(Cli, VersionCompareAndLogArguments) {
  const std::string root = tessel_test::host_path(tessel_test::scratch_dir("root"));
  for (const Case& c : kCases) {
    std::string command = "TESSEL_ROOT=" + shell_quote(root) + " " + cli();
    std::string shown;
    for (const std::string& arg : c.args) {
      command += " " + shell_quote(arg);
      shown += " " + arg;
    }
    SCOPED_TRACE(shown);
    // Windows programs end their lines with CR LF; compare without the CRs.
    std::string check = "out=$(" + command + " 2>err.txt); rc=$?; ";
    check += "out=$(printf %s \"$out\" | tr -d '\\r'); ";
    check += "test $rc -eq " + std::to_string(c.status) + " || { echo \"exit $rc\"; exit 1; }; ";
    if (c.status == 2)
      check += "grep -qF -- " + shell_quote(c.output) + " err.txt && test -z \"$out\"";
    else if (c.status == 1)
      check += "test -z \"$out\" && grep -q 'no comparison made' err.txt";
    else
      check += "exp=$(printf %b " + shell_quote(escape_line_feeds(c.output)) + "); " +
               "case \"$out\" in \"$exp\"*) ;; *) echo \"$out\"; exit 1;; esac";
    const std::string dir =
        tessel_test::host_path(tessel_test::scratch_dir("run" + std::to_string(&c - kCases)));
    tessel_test::expect_peer_ok("cd " + shell_quote(dir) + " && " + check, "tessel" + shown);
  }
}

}  // namespace
