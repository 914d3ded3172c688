// The formatted workbook of `tessel demo`, as a user gets it, judged by xlrd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "peer_files.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

// Runs `tessel demo DIR`; returns its output. (Under Wine the CLI is a Windows program the
// test can start itself; on Linux it runs as a peer does.)
std::string run_demo(const fs::path& dir) {
  const char* cli = std::getenv("TESSEL_CLI");
  if (cli == nullptr) {
    ADD_FAILURE() << "TESSEL_CLI is not set";
    return {};
  }
  std::string program = cli;
  if (!kWindows)
    return tessel_test::run_peer(tessel_test::shell_quote(program) + " demo " +
                                 tessel_test::shell_quote(dir.string()))
        .output;
  for (char& c : program)
    if (c == '/') c = '\\';
  if (!program.empty() && program[0] == '\\') program = "Z:" + program;
  const fs::path log = dir.parent_path() / "demo-output.txt";
  std::string command = "\"\"" + program + "\" demo \"" + dir.string() + "\" > \"" +
                        log.string() + "\" 2>&1\"";
  std::system(command.c_str());
  return tessel_test::read_bytes(log);
}

TEST(FormatDemo, WritesTheFormattedReport) {
  auto dir = tessel_test::scratch_dir("demo") / "out";
  std::string output = run_demo(dir);
  auto file = dir / "formatted.xls";
  if (!format_test::compound_file_ready()) {
    // Without a compound file layer the step must say that it could not write the file.
    EXPECT_NE(std::string::npos, output.find("cannot write")) << output;
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << output;
  EXPECT_NE(std::string::npos, output.find("XF records: 29 (21 style, 8 cell)")) << output;
  tessel_test::expect_peer_ok(format_test::python_script("check_demo.py") + " " +
                                  tessel_test::shell_quote(tessel_test::host_path(file)),
      "xlrd reads the demo's formatted report");
}

}  // namespace
