// tessel zip, run as a user would: a tree packed and read back by the peers, the options, and
// clear failures with no archive left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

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

  // No temporary file of a writer is left in the test's folder.
  void expect_only_expected_files() const {
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tessel-")) << e.path();
  }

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
  write_bytes(dir_ / "void.txt", "");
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
       "--password-file needs a value"},
      {"unreadable password file",
       {"zip", p("x.zip"), p("tree"), "--password-file", p("nothing.txt")}, 1,
       "cannot read password file"},
      {"empty password", {"zip", p("x.zip"), p("tree"), "--password-file", p("empty-password.txt")},
       1, "empty"},
      {"empty password file", {"zip", p("x.zip"), p("tree"), "--password-file=" + p("void.txt")},
       1, "is empty: no password"},
      {"same name twice", {"zip", p("x.zip"), p("tree"), p("tree")}, 1,
       "cannot store '" + p("tree") + "/': its name cannot be stored, as an earlier entry has its name"},
      {"archive in a missing folder", {"zip", p("none/x.zip"), p("tree")}, 1, "cannot write '"},
      {"no threads", {"zip", p("x.zip"), p("tree"), "-j", "0"}, 2, "--jobs needs a number"},
      {"threads not a number", {"zip", p("x.zip"), p("tree"), "--jobs=many"}, 2,
       "--jobs needs a number"},
      {"too many threads", {"zip", p("x.zip"), p("tree"), "-j", "1000"}, 2,
       "--jobs needs a number"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.what << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.what << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.zip")) << c.what;
  }
  expect_only_expected_files();
}

// Nothing a user owns is lost to a zip run: not an input, not a file of another kind, not the
// archive a failed run was to replace.
TEST_F(Cli, OutputsThatAreInputsOrFilesOfAnotherKindAreRefused) {
  write_bytes(dir_ / "notes.txt", "my notes");
  fs::create_directories(dir_ / "folder.zip");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"archive named as its input", {"zip", p("notes.txt"), p("notes.txt")}, "is also an input"},
      {"the same file by another name",
       {"zip", (dir_ / "tree" / ".." / "notes.txt").generic_string(), p("notes.txt")},
       "is also an input"},
      {"arguments swapped", {"zip", p("notes.txt"), p("single.txt")},
       "exists and is not a zip archive; give --force"},
      {"a folder as the archive", {"zip", p("folder.zip"), p("single.txt")}, "is a folder"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(1, r.exit_code) << c.what << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.what << "\n" << r.output;
    EXPECT_EQ("my notes", read_bytes(dir_ / "notes.txt")) << c.what;
  }
  // --force replaces a file of another kind, never an input.
  CliResult r = run_cli({"zip", "--force", p("notes.txt"), p("notes.txt")}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_EQ("my notes", read_bytes(dir_ / "notes.txt"));
  r = run_cli({"zip", p("notes.txt"), p("single.txt"), "-f"}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  expect_peers_accept(dir_ / "notes.txt", {{"single.txt", "single file"}});
  expect_only_expected_files();
}

TEST_F(Cli, AFailedRunLeavesThePreviousArchiveAsItWas) {
  ASSERT_EQ(0, run_cli({"zip", p("good.zip"), p("single.txt")}, dir_).exit_code);
  const std::string before = read_bytes(dir_ / "good.zip");
  // An entry name the format cannot hold (more than 259 bytes) stops the run before anything
  // is written (a failure part of the way through is PosixOutputsAndFaults' file size limit).
  const fs::path deep = dir_ / "long" / std::string(130, 'a') / std::string(130, 'b');
  fs::create_directories(deep);
  write_bytes(deep / "c.txt", "deep");
  CliResult r = run_cli({"zip", p("good.zip"), p("tree"), p("long")}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("longer than 259 characters or bytes")) << r.output;
  EXPECT_EQ(before, read_bytes(dir_ / "good.zip"));
  expect_only_expected_files();
}

TEST_F(Cli, StandardOutputGetsTheArchive) {
  const fs::path out = dir_ / "from-stdout.zip";
  CliResult r = run_cli({"zip", "-", p("tree"), p("single.txt")}, dir_,
                        tessel_test::CliStreams{{}, out});
  ASSERT_EQ(0, r.exit_code) << r.output;
  expect_peers_accept(out, tree_entries());
}

// Large files are deflated on every core unless -j says otherwise; -j 1 gives one stream.
// Files and archives past 4 GiB are written with Zip64 records (the input is sparse).
TEST_F(Cli, LargeFilesOnEveryCoreAndPastFourGibibytes) {
  const std::string large = sample_text(6 << 20, 9);
  write_bytes(dir_ / "large.txt", large);
  const std::vector<Expected> entries = {{"large.txt", large}, {"single.txt", "single file"}};
  std::string data[3];
  int n = 0;
  for (std::vector<std::string> jobs : {std::vector<std::string>{}, {"-j", "1"}, {"--jobs", "3"}}) {
    const fs::path out = dir_ / ("large" + std::to_string(n) + ".zip");
    std::vector<std::string> args = {"zip", out.generic_string(), p("large.txt"), p("single.txt")};
    args.insert(args.end(), jobs.begin(), jobs.end());
    CliResult r = run_cli(args, dir_);
    ASSERT_EQ(0, r.exit_code) << r.output;
    expect_peers_accept(out, entries);
    const std::string bytes = read_bytes(out);
    ArchiveView v = parse_archive(bytes);
    ASSERT_TRUE(v.ok()) << v.error;
    LocalEntry l;
    ASSERT_TRUE(parse_local(bytes, v.entries[0], l));
    data[n++] = bytes.substr(l.data_offset, static_cast<std::size_t>(v.entries[0].compressed));
  }
  // Pieces (by default and with -j 3) are the same whatever the thread count; -j 1 is the one
  // stream of old.
  EXPECT_EQ(data[0], data[2]);
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_NE(data[0], data[1]);
  }

  fs::create_directories(dir_ / "huge");
  { std::ofstream(dir_ / "huge" / "zeros.bin").put('x'); }
  fs::resize_file(dir_ / "huge" / "zeros.bin", 0x100001000ull);
  CliResult r = run_cli({"zip", p("huge.zip"), p("huge")}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  ArchiveView v = parse_archive(read_bytes(dir_ / "huge.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(2u, v.entries.size());
  EXPECT_EQ(0x100001000ull, v.entries[1].uncompressed);
  EXPECT_EQ(45, v.entries[1].needed);
  tessel_test::expect_peer_ok(
      "unzip -tq " + tessel_test::shell_quote(tessel_test::host_path(dir_ / "huge.zip")),
      "unzip -t");
  if (tessel_test::peers_run_now()) fs::remove_all(dir_ / "huge");
  expect_only_expected_files();
}

// The demo packs the files it wrote and nothing else of the folder, and leaves nothing
// half-written when a step fails.
TEST_F(Cli, DemoPacksExactlyItsOwnOutputs) {
  const fs::path folder = dir_ / "demo";
  fs::create_directories(folder);
  write_bytes(folder / "mine.txt", "the user's own file");
  CliResult r = run_cli({"demo", folder.generic_string()}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  ArchiveView v = parse_archive(read_bytes(folder / "demo-output.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  std::vector<std::string> names;
  for (const CentralEntry& e : v.entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"formatted.xls", "workbook.xls"}), names);
  EXPECT_EQ("the user's own file", read_bytes(folder / "mine.txt"));

  // A step that would replace a file of another kind fails; the others run, and nothing
  // empty or temporary stays behind.
  fs::remove(folder / "demo-output.zip");
  write_bytes(folder / "workbook.xls", "not a workbook, mine");
  r = run_cli({"demo", folder.generic_string()}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("workbook.xls' exists and is not an Excel workbook"))
      << r.output;
  EXPECT_EQ("not a workbook, mine", read_bytes(folder / "workbook.xls"));
  v = parse_archive(read_bytes(folder / "demo-output.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  EXPECT_EQ("formatted.xls", v.entries[0].name);
  // The crash step's archive is in a folder of its own, crash/.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_directory()) continue;
    EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
  }
  // An unknown option is refused, not taken for a folder to make.
  r = run_cli({"demo", "--bogus"}, dir_);
  EXPECT_EQ(2, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("unknown option '--bogus'")) << r.output;
  EXPECT_FALSE(fs::exists(fs::current_path() / "--bogus"));
}

// What only POSIX offers to test with: devices, FIFOs, links, file size limits, closed pipes,
// files whose size the system reports wrongly, and runs at the same time.
TEST_F(Cli, PosixOutputsAndFaults) {
  if (kWindows) return;  // the Windows shell has none of these tools
  const std::string cli = tessel_test::shell_quote(tessel_test::cli_program());
  const std::string d = tessel_test::shell_quote(dir_.string());
  auto shell = [&](const std::string& script) {
    return tessel_test::run_peer("{ cd " + d + " && LC_ALL=C; export LC_ALL; T=" + cli + "; " + script + "; }");
  };
  ASSERT_EQ(0, run_cli({"zip", p("good.zip"), p("single.txt")}, dir_).exit_code);
  const std::string before = read_bytes(dir_ / "good.zip");

  // A file size limit stops the writes part of the way: the old archive stays.
  tessel_test::PeerResult r = shell("(trap '' XFSZ; ulimit -f 64; \"$T\" zip --store good.zip tree)");
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("File too large")) << r.output;
  EXPECT_EQ(before, read_bytes(dir_ / "good.zip"));

  // A full device and a closed pipe are failures with the system's reason, never success.
  r = shell("\"$T\" zip /dev/full tree");
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("No space left on device")) << r.output;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  r = shell("\"$T\" zip - tree > /dev/full");
  EXPECT_EQ(1, r.exit_code) << r.output;
  r = shell("{ \"$T\" zip --store - tree 2>err.txt; echo $? > rc.txt; } | head -c 1 >/dev/null; cat rc.txt err.txt");
  EXPECT_EQ("1\n", r.output.substr(0, 2)) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Broken pipe")) << r.output;
  r = shell("\"$T\" zip /dev/null tree");
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO is written in place and stays a FIFO.
  r = shell("mkfifo pipe.zip && { cat pipe.zip > from-fifo.zip & } && \"$T\" zip pipe.zip tree single.txt && wait");
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.zip"));
  expect_peers_accept(dir_ / "from-fifo.zip", tree_entries());

  // A link keeps pointing at the archive, which is replaced.
  fs::create_symlink("good.zip", dir_ / "link.zip");
  r = shell("\"$T\" zip link.zip tree single.txt");
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.zip"));
  expect_peers_accept(dir_ / "good.zip", tree_entries());

  // Two runs onto one archive: each leaves a whole archive, the last one wins.
  r = shell("\"$T\" zip same.zip tree & \"$T\" zip same.zip single.txt & wait");
  EXPECT_EQ(0, r.exit_code) << r.output;
  ArchiveView v = parse_archive(read_bytes(dir_ / "same.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  EXPECT_TRUE(v.entries.size() == 1 || v.entries.size() == 7) << v.entries.size();
  tessel_test::expect_peer_ok("unzip -tq " + tessel_test::shell_quote((dir_ / "same.zip").string()),
                 "unzip tests the archive two runs wrote");

  // A file whose size changes while it is read (the system says 0 bytes, reading gives more).
  r = shell("\"$T\" zip proc.zip /proc/self/status");
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("warning: '/proc/self/status' changed size")) << r.output;
  tessel_test::expect_peer_ok("unzip -tq " + tessel_test::shell_quote((dir_ / "proc.zip").string()),
                 "the archive with the changed file is whole");
  fs::remove(dir_ / "pipe.zip");
  fs::remove(dir_ / "link.zip");
  expect_only_expected_files();
}

// Names the writer refuses stop the command before anything is written, or, with
// --skip-bad-names, leave just those files out; each is named.
TEST_F(Cli, BadNamesStopTheCommandOrAreSkippedByName) {
  fs::create_directories(dir_ / "other");
  write_bytes(dir_ / "other" / "a.txt", "a second a.txt");
  ASSERT_EQ(0, run_cli({"zip", p("x.zip"), p("single.txt")}, dir_).exit_code);
  const std::string before = read_bytes(dir_ / "x.zip");
  CliResult r = run_cli({"zip", p("x.zip"), p("tree/a.txt"), p("other/a.txt")}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cannot store '" + p("other/a.txt") + "'")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("--skip-bad-names")) << r.output;
  EXPECT_EQ(before, read_bytes(dir_ / "x.zip"));

  r = run_cli({"zip", p("x.zip"), p("tree/a.txt"), p("other/a.txt"), "--skip-bad-names"}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("skipped '" + p("other/a.txt") +
                          "': its name cannot be stored, as an earlier entry has its name"))
      << r.output;
  expect_peers_accept(dir_ / "x.zip", {{"a.txt", sample_text(300000, 1)}});
}

TEST_F(Cli, FileNamesThatAttackOrCannotBeStoredAreNamed) {
  if (kWindows) return;  // only POSIX file names can hold a backslash or bytes not UTF-8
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
  if (kWindows) return;  // only POSIX file names can hold bytes that are not UTF-8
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

}  // namespace
