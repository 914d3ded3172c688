// tessel path, colour and rc4, judged from the shell: output, exit status and usage text.
// Under Wine the commands run after the suite, through cmake/wine-run (see support/peer.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "support/peer.h"

namespace {

using tessel_test::expect_peer_ok;
using tessel_test::host_path;
using tessel_test::shell_quote;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

std::string cli() {
  const char* exe = std::getenv("TESSEL_CLI");
  EXPECT_NE(nullptr, exe) << "TESSEL_CLI names the built program";
  std::string program = shell_quote(host_path(exe != nullptr ? exe : "tessel"));
  if (kWindows) return shell_quote(std::string(TESSEL_SOURCE_DIR) + "/cmake/wine-run") + " " + program;
  return program;
}

struct Case {
  std::string args;     // shell words after the program name
  std::string out;      // expected standard output, without carriage returns
  int exit_code;
  std::string input;    // standard input
};

// Each case reads its standard input from a file, since a recorded command is one line; its
// standard output and exit status are compared with diff against a file of what is expected,
// so that a failure shows both.
void check(const std::filesystem::path& dir, const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    std::filesystem::path expected = dir / ("expected-" + std::to_string(i));
    std::filesystem::path input = dir / ("input-" + std::to_string(i));
    tessel_test::write_bytes(expected, c.out + "exit " + std::to_string(c.exit_code) + "\n");
    tessel_test::write_bytes(input, c.input);
    std::string command = "{ " + cli() + " " + c.args + " <" + shell_quote(host_path(input)) +
                          "; echo \"exit $?\"; } 2>/dev/null | tr -d '\\r' | diff " +
                          shell_quote(host_path(expected)) + " -";
    expect_peer_ok(command, "tessel " + c.args);
  }
}

TEST(Cli, PathOperations) {
  const Case cases[] = {
      {"path drive 'C:\\a\\b.txt'", "C\n", 0, ""},
      {"path dir 'C:\\a\\b.txt'", "C:\\a\\\n", 0, ""},
      {"path name 'C:/a/b.txt'", "C:/a/b.txt\n", 0, ""},
      {"path title 'C:\\a\\b.tar.gz'", "b.tar\n", 0, ""},
      {"path ext 'C:\\a\\b.tar.gz'", "gz\n", 0, ""},
      {"path folder 'C:\\a\\b\\c.txt'", "b\n", 0, ""},
      {"path folder 'C:\\c.txt'", "\n", 0, ""},
      {"path as 'C:\\a\\b.txt' ..dwg", "C:\\a\\b.dwg\n", 0, ""},
      {"path abs '..\\x\\y.txt' 'C:\\a\\b\\c.dwg'", "C:\\a\\x\\y.txt\n", 0, ""},
      {"path rel 'C:\\a\\b\\c.txt' 'C:\\a\\d\\e.dwg'", "..\\b\\c.txt\n", 0, ""},
      {"path", "", 2, ""},
      {"path size x", "", 2, ""},
      {"path name", "", 2, ""},
      {"path abs x", "", 2, ""},
      {"path dir a b", "", 2, ""},
  };
  check(tessel_test::scratch_dir("path"), cases, std::size(cases));
}

TEST(Cli, Colours) {
  const Case cases[] = {
      {"colour 11", "#FF7F7F\n", 0, ""},  // COLORREF 0x7F7FFF: red in the low byte
      {"colour 7", "#000000\n", 0, ""},
      {"colour '#FF0000'", "1\n", 0, ""},
      {"colour '#ff7f7f'", "11\n", 0, ""},
      {"colour std 0", "#FF7F7F\n", 0, ""},
      {"colour std 47", "#000000\n", 0, ""},
      {"colour 0", "", 1, ""},
      {"colour 256", "", 1, ""},
      {"colour '#010203'", "", 1, ""},
      {"colour std 48", "", 1, ""},
      {"colour", "", 2, ""},
      {"colour 1x", "", 2, ""},
      {"colour '#12345'", "", 2, ""},
      {"colour '#GG0000'", "", 2, ""},
      {"colour std", "", 2, ""},
      {"colour 99999999999", "", 2, ""},
  };
  check(tessel_test::scratch_dir("colour"), cases, std::size(cases));
}

TEST(Cli, Rc4KnownAnswersFromArgumentsAndStandardInput) {
  std::filesystem::path dir = tessel_test::scratch_dir("rc4");
  tessel_test::write_bytes(dir / "secret.txt", "secret\n");
  // UTF-8 of "Pässwörd✓" with a byte-order mark and a CR LF, as an editor may save it.
  tessel_test::write_bytes(dir / "utf8.txt", "\xEF\xBB\xBFP\xC3\xA4ssw\xC3\xB6rd\xE2\x9C\x93\r\n");
  const std::string secret = "--pass-file " + shell_quote(host_path(dir / "secret.txt"));
  const std::string utf8 = "--pass-file " + shell_quote(host_path(dir / "utf8.txt"));
  const std::string hello = "48D4422ED3F313626CFB601B194457C6F05CBB48A8C4B4BAFC0C";
  // Known answers from encoder_rc4_test.cpp.
  const Case cases[] = {
      {"rc4 encode " + secret + " 'Hello, World!'", hello + "\n", 0, ""},
      {"rc4 encode " + secret, hello + "\n", 0, "Hello, World!\n"},
      {"rc4 decode " + secret + " " + hello, "Hello, World!\n", 0, ""},
      {"rc4 decode " + secret, "Hello, World!\n", 0, "48D4 422E D3F3\n1362 6CFB 601B 1944 57C6 F05C BB48 A8C4 B4BA FC0C\n"},
      {"rc4 encode " + utf8, "1F4A24408F521B0D661269CDDE1E0AFF431DC7491D91\n", 0,
       "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"rc4 decode " + utf8 + " 1F4A24408F521B0D661269CDDE1E0AFF431DC7491D91",
       "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n", 0, ""},
      {"rc4 encode --pass-file=" + shell_quote(host_path(dir / "secret.txt")) + " -- 'Hello, World!'",
       hello + "\n", 0, ""},
      {"rc4 encode " + secret + " ''", "\n", 0, ""},
  };
  check(dir, cases, std::size(cases));
}

TEST(Cli, Rc4RefusesBadArguments) {
  std::filesystem::path dir = tessel_test::scratch_dir("rc4-bad");
  tessel_test::write_bytes(dir / "secret.txt", "secret");
  const std::string secret = "--pass-file " + shell_quote(host_path(dir / "secret.txt"));
  const Case cases[] = {
      {"rc4", "", 2, ""},
      {"rc4 scramble " + secret + " x", "", 2, ""},
      {"rc4 encode x", "", 2, ""},               // no pass file: never a pass phrase argument
      {"rc4 encode --pass secret x", "", 2, ""},
      {"rc4 encode --pass-file", "", 2, ""},
      {"rc4 encode " + secret + " a b", "", 2, ""},
      {"rc4 decode " + secret + " 123", "", 2, ""},
      {"rc4 decode " + secret + " 12G4", "", 2, ""},
      {"rc4 encode --pass-file " + shell_quote(host_path(dir / "missing.txt")) + " x", "", 1, ""},
  };
  check(dir, cases, std::size(cases));
  // Usage goes to standard error.
  expect_peer_ok(cli() + " rc4 encode x 2>&1 >/dev/null | tr -d '\\r' | grep -q '^usage: tessel rc4'",
                 "usage on standard error");
  expect_peer_ok(cli() + " path 2>&1 >/dev/null | tr -d '\\r' | grep -q '^usage: tessel path'",
                 "usage on standard error");
}

}  // namespace
