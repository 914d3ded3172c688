// Crashes of a real child process (tessel crash): its own handler calls DumpSysError, and the
// archive holds the report and a dump that LLDB loads; nothing loose is left beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

std::string check_archive(const fs::path& dir, const std::string& options) {
  return tessel_test::python() + std::string(" ") +
         tessel_test::shell_quote(std::string(TESSEL_SOURCE_DIR) +
                                  "/tests/diagnostics/check_crash_archive.py") +
         " " + tessel_test::shell_quote(tessel_test::host_path(dir)) + " " + options;
}

std::string folder_arg(const fs::path& dir) { return dir.string(); }

TEST(CrashCli, NullDereferenceIsReportedByTheChildsHandler) {
  fs::path dir = tessel_test::scratch_dir("signal");
  auto r = tessel_test::run_cli({"crash", "--folder", folder_arg(dir), "--signal"}, dir);
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("child process crashed")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("archive: ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("-Primary.dmp")) << r.output;
  // The Windows dump's symbols live in the PE file, which the Linux LLDB does not look up.
  std::string frames = kWindows ? "" : " --frames tessel_crash_null_dereference";
  tessel_test::expect_peer_ok(check_archive(dir, "--exception --primary --lldb" + frames),
                              "archive of a null dereference");
  tessel_test::expect_peer_ok(
      "unzip -tq " + tessel_test::shell_quote(tessel_test::host_path(dir)) + "/QuilletCrashInfo*.zip",
      "unzip tests the crash archive");
}

#if !defined(_WIN32)
// Linux only: under Wine the child's stack overflow ends it with status 0 without running its
// unhandled-exception filter, so there is nothing to judge.
TEST(CrashCli, StackOverflowStillYieldsADump) {
  fs::path dir = tessel_test::scratch_dir("overflow");
  auto r = tessel_test::run_cli({"crash", "--folder", folder_arg(dir), "--overflow"}, dir);
  ASSERT_EQ(0, r.exit_code) << r.output;
  tessel_test::expect_peer_ok(check_archive(dir, "--exception --lldb"),
                              "archive of a stack overflow");
}
#endif

TEST(CrashCli, OnRequestTheDumpHasNoException) {
  fs::path dir = tessel_test::scratch_dir("request");
  auto r = tessel_test::run_cli({"crash", "--folder", folder_arg(dir), "--level", "data"}, dir);
  ASSERT_EQ(0, r.exit_code) << r.output;
  tessel_test::expect_peer_ok(check_archive(dir, "--no-exception --primary --lldb"),
                              "archive of a dump made on request");
}

TEST(CrashCli, BadArgumentsShowTheUsage) {
  fs::path dir = tessel_test::scratch_dir("usage");
  for (const auto& args : {std::vector<std::string>{"crash", "--level", "huge"},
                           std::vector<std::string>{"crash", "--bogus"}}) {
    auto r = tessel_test::run_cli(args, dir);
    EXPECT_EQ(2, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("usage: tessel crash")) << r.output;
  }
}

#if !defined(_WIN32)
// A full device, made as a small tmpfs in a user and mount namespace of its own: when the dump
// or the archive cannot be written the loose files stay and no partial archive is left.
// (Wine has no way to give a Windows program a full drive.)
std::string in_small_tmpfs(const fs::path& dir, unsigned kilobytes, const std::string& then,
                           const std::string& options = "") {
  std::string cli = std::getenv("TESSEL_CLI") != nullptr ? std::getenv("TESSEL_CLI") : "";
  std::string d = tessel_test::shell_quote(dir.string());
  return "unshare -rm sh -c " +
         tessel_test::shell_quote("mount -t tmpfs -o size=" + std::to_string(kilobytes) +
                                  "k tessel-full " + d + " && " +
                                  tessel_test::shell_quote(cli) + " crash --folder " + d +
                                  " --signal " + options + "; ls -1 " + d + "; " + then);
}

// The entries `tessel crash` lists under the archive: name and size.
std::map<std::string, std::uint64_t> listed_entries(const std::string& output) {
  std::map<std::string, std::uint64_t> entries;
  static const std::regex line(R"(^ +(\d+)  (\S+)\r?$)");
  std::istringstream in(output);
  std::smatch m;
  for (std::string text; std::getline(in, text);)
    if (std::regex_match(text, m, line)) entries[m[2]] = std::stoull(m[1]);
  return entries;
}

TEST(CrashCli, FullDeviceKeepsTheLooseFiles) {
  // 16 KiB take the report (one page) but not a dump: the dump fails, the archive cannot be
  // completed, and the report stays as it is, with no partial file beside it.
  fs::path dir = tessel_test::scratch_dir("full");
  auto run = tessel_test::run_peer(in_small_tmpfs(dir, 16, "true"));
  ASSERT_TRUE(run.ran);
  EXPECT_NE(std::string::npos, run.output.find("child process crashed")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("ErrorInfo")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("CrashDmp")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("archive: ")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(".tmp")) << run.output;
}

TEST(CrashCli, FullDeviceForTheArchiveKeepsTheCompleteDump) {
  // A full dump of the same crash on a roomy folder gives the sizes: the device then gets room
  // for the dump and the report and for half of the archive.
  fs::path roomy = tessel_test::scratch_dir("roomy");
  auto measured =
      tessel_test::run_cli({"crash", "--folder", folder_arg(roomy), "--signal", "--level", "full"},
                           roomy);
  ASSERT_EQ(0, measured.exit_code) << measured.output;
  std::uint64_t loose = 0;
  for (const auto& [name, size] : listed_entries(measured.output)) loose += size;
  std::uint64_t archive = 0;
  for (const auto& e : fs::directory_iterator(roomy)) archive += fs::file_size(e.path());
  // Half the archive is the margin for a dump that comes out a little larger or smaller.
  ASSERT_GT(archive, 512u * 1024) << measured.output;
  const unsigned kilobytes = static_cast<unsigned>((loose + archive / 2) / 1024 + 8);

  fs::path dir = tessel_test::scratch_dir("archive-full");
  fs::path kept = tessel_test::scratch_dir("archive-full-kept");
  auto run = tessel_test::run_peer(in_small_tmpfs(
      dir, kilobytes,
      "cp " + tessel_test::shell_quote(dir.string()) + "/CrashDmp*.dmp " +
          tessel_test::shell_quote(kept.string()),
      "--level full"));
  ASSERT_TRUE(run.ran);
  EXPECT_NE(std::string::npos, run.output.find("child process crashed")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("ErrorInfo")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("archive: ")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("QuilletCrashInfo")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(".tmp")) << run.output;
  std::vector<fs::path> dumps;
  for (const auto& e : fs::directory_iterator(kept)) dumps.push_back(e.path());
  ASSERT_EQ(1u, dumps.size()) << run.output;
  tessel_test::expect_peer_ok(
      check_archive(dumps[0], "--exception --lldb --frames tessel_crash_null_dereference"),
      "the dump kept beside the archive that did not fit");
}
#endif

}  // namespace
