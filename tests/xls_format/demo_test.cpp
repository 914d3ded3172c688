// The formatted workbook of `tessel demo`, as a user gets it, judged by xlrd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "peer_files.h"
#include "support/cli.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

// Runs the demo command into a scratch directory, requires the formatted workbook to exist and the
// printed summary to give the expected XF counts, then hands the file to a Python script that
// checks it through xlrd; the command's output accompanies the first two failures.
TEST(FormatDemo, WritesTheFormattedReport) {
  auto dir = tessel_test::scratch_dir("demo") / "out";
  std::string output = tessel_test::run_cli({"demo", dir.string()}, dir.parent_path()).output;
  auto file = dir / "formatted.xls";
  ASSERT_TRUE(fs::exists(file)) << output;
  EXPECT_NE(std::string::npos, output.find("XF records: 29 (21 style, 8 cell)")) << output;
  tessel_test::expect_peer_ok(format_test::python_script("check_demo.py") + " " +
                                  tessel_test::shell_quote(tessel_test::host_path(file)),
      "xlrd reads the demo's formatted report");
}

}  // namespace
