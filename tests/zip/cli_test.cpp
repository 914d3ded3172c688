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
    std::string says;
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
      {"same name twice", {"zip", p("x.zip"), p("tree"), p("tree")}, 1,
       "cannot store '" + p("tree") + "/': its name cannot be stored, as an earlier entry has its name"},
      {"archive in a missing folder", {"zip", p("none/x.zip"), p("tree")}, 1,
       "Couldn't create/open file: "},  // and the system's reason
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.what << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.what << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.zip")) << c.what;
  }
}

// Names the writer refuses stop the command before anything is written, or, with
// --skip-bad-names, leave just those files out; each is named.
TEST_F(Cli, BadNamesStopTheCommandOrAreSkippedByName) {
  fs::create_directories(dir_ / "other");
  write_bytes(dir_ / "other" / "a.txt", "a second a.txt");
  write_bytes(dir_ / "x.zip", "an archive from before");
  CliResult r = run_cli({"zip", p("x.zip"), p("tree/a.txt"), p("other/a.txt")}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cannot store '" + p("other/a.txt") + "'")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("--skip-bad-names")) << r.output;
  EXPECT_EQ("an archive from before", read_bytes(dir_ / "x.zip"));

  r = run_cli({"zip", p("x.zip"), p("tree/a.txt"), p("other/a.txt"), "--skip-bad-names"}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("skipped '" + p("other/a.txt") +
                          "': its name cannot be stored, as an earlier entry has its name"))
      << r.output;
  expect_peers_accept(dir_ / "x.zip", {{"a.txt", sample_text(300000, 1)}});
}

// Only POSIX file names can hold a backslash or bytes that are not UTF-8.
#if !defined(_WIN32)
TEST_F(Cli, FileNamesThatAttackOrCannotBeStoredAreNamed) {
  const std::string latin1 = "caf\xE9";
  write_bytes(dir_ / "tree" / "..\\..\\evil.txt", "climbs out");
  // Below a folder it would be "tree//etc/cron.d/x", which extracts inside "tree".
  write_bytes(dir_ / "\\etc\\cron.d\\x", "absolute");
  write_bytes(dir_ / "tree" / (latin1 + ".txt"), "Latin-1 name");
  fs::create_directories(dir_ / "tree" / (latin1 + "-folder"));
  write_bytes(dir_ / "tree" / (latin1 + "-folder") / "inner.txt", "below a Latin-1 folder");

  const std::string absolute = p("\\etc\\cron.d\\x");
  CliResult r = run_cli({"zip", p("x.zip"), p("tree"), absolute}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cannot store '" + p("tree") +
                                              "/..\\..\\evil.txt': its name cannot be stored, "
                                              "as it has a '..' component"))
      << r.output;
  EXPECT_FALSE(fs::exists(dir_ / "x.zip"));

  r = run_cli({"zip", p("x.zip"), p("tree"), absolute, "--skip-bad-names"}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  for (const std::string& says :
       {"skipped '" + p("tree") + "/..\\..\\evil.txt': its name cannot be stored, as it has a "
        "'..' component",
        "skipped '" + absolute + "': its name cannot be stored, as it is an absolute path",
        // Undecodable bytes are shown as \xNN, never written raw to the terminal.
        "skipped '" + p("tree") + "/caf\\xE9.txt': its name cannot be stored, as it has "
        "characters the archive's code page cannot hold",
        "skipped '" + p("tree") + "/caf\\xE9-folder/' and everything in it"})
    EXPECT_NE(std::string::npos, r.output.find(says)) << says << "\n" << r.output;
  std::vector<Expected> kept = tree_entries();
  kept.pop_back();  // single.txt was not asked for
  expect_peers_accept(dir_ / "x.zip", kept);
}

TEST_F(Cli, ArgumentsNamedInAnyBytesAreFound) {
  const std::string latin1 = "caf\xE9";
  write_bytes(dir_ / (latin1 + ".txt"), "Latin-1 name");
  // The archive's own name may be any bytes; an input's is found, then refused by name.
  CliResult r = run_cli({"zip", p((latin1 + ".zip").c_str()), p("single.txt"),
                         p((latin1 + ".txt").c_str()), "--skip-bad-names"},
                        dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("skipped '" + p("caf\\xE9.txt") + "'")) << r.output;
  ASSERT_TRUE(fs::exists(dir_ / (latin1 + ".zip")));
  fs::copy_file(dir_ / (latin1 + ".zip"), dir_ / "copy.zip");
  expect_peers_accept(dir_ / "copy.zip", {{"single.txt", "single file"}});
}
#endif

}  // namespace
