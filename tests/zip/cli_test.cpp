// tessel zip, run as a user would: a tree packed and read back by the peers, the options, and
// clear failures with no archive left behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive_view.h"
#include "support/cli.h"
#include "support/peer.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel_test::read_bytes;
using tessel_test::write_bytes;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

using tessel_test::CliResult;
using tessel_test::run_cli;

class Cli : public testing::Test {
protected:
  void SetUp() override {
    dir_ = tessel_test::scratch_dir("cli");
    fs::create_directories(dir_ / "tree" / "sub" / "deeper");
    fs::create_directories(dir_ / "tree" / "empty");
    write_bytes(dir_ / "tree" / "a.txt", sample_text(300000, 1));
    write_bytes(dir_ / "tree" / "sub" / "b.bin", sample_random(90000, 2));
    write_bytes(dir_ / "tree" / "sub" / "deeper" / "c.gz", sample_random(1000, 3));
    write_bytes(dir_ / "single.txt", "single file");
  }

  std::vector<Expected> tree_entries() const {
    return {
        {"tree/", ""},
        {"tree/a.txt", sample_text(300000, 1)},
        {"tree/empty/", ""},
        {"tree/sub/", ""},
        {"tree/sub/b.bin", sample_random(90000, 2)},
        {"tree/sub/deeper/", ""},
        {"tree/sub/deeper/c.gz", sample_random(1000, 3)},
        {"single.txt", "single file"},
    };
  }
  std::string p(const char* name) const { return (dir_ / name).generic_string(); }

  fs::path dir_;
};

TEST_F(Cli, PacksFoldersRecursivelyUnderRelativeNames) {
  CliResult r = run_cli({"zip", p("out.zip"), p("tree"), p("single.txt")}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  ArchiveView v = parse_archive(read_bytes(dir_ / "out.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  for (const CentralEntry& e : v.entries) {
    const bool stored = e.name.back() == '/' || e.name.ends_with(".gz");
    EXPECT_EQ(stored ? 0 : 8, e.method) << e.name;
  }
  expect_peers_accept(dir_ / "out.zip", tree_entries());
}

TEST_F(Cli, PasswordFileAndStore) {
  write_bytes(dir_ / "password.txt", "correct horse\r\n");
  CliResult r = run_cli({"zip", p("locked.zip"), p("tree"), p("single.txt"), "--password-file",
                         p("password.txt"), "--store"},
                        dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  ArchiveView v = parse_archive(read_bytes(dir_ / "locked.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(8u, v.entries.size());
  for (const CentralEntry& e : v.entries) {
    EXPECT_EQ(0, e.method) << e.name;
    EXPECT_EQ(e.name.back() != '/', (e.flags & 1) != 0) << e.name;
  }
  expect_peers_accept(dir_ / "locked.zip", tree_entries(), "correct horse");
}

TEST_F(Cli, FailuresAreClearAndLeaveNoArchive) {
  write_bytes(dir_ / "empty-password.txt", "\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {"missing input", {"zip", p("x.zip"), p("tree"), p("missing.txt")}, 1, "does not exist"},
      {"no input", {"zip", p("x.zip")}, 2, "nothing to pack"},
      {"no arguments", {"zip"}, 2, "no archive named"},
      {"unknown option", {"zip", p("x.zip"), p("tree"), "--fast"}, 2, "unknown option"},
      {"password file missing", {"zip", p("x.zip"), p("tree"), "--password-file"}, 2,
       "needs a file"},
      {"unreadable password file",
       {"zip", p("x.zip"), p("tree"), "--password-file", p("nothing.txt")}, 1,
       "cannot read password file"},
      {"empty password", {"zip", p("x.zip"), p("tree"), "--password-file", p("empty-password.txt")},
       1, "empty"},
      {"same name twice", {"zip", p("x.zip"), p("tree"), p("tree")}, 1, "two entries"},
      {"archive in a missing folder", {"zip", p("none/x.zip"), p("tree")}, 1,
       "Couldn't create/open file"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.what << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.what << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.zip")) << c.what;
  }
}

}  // namespace
