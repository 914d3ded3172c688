// tessel storage list/cat on the fixtures. Linux only: the program is run through the host's
// shell, which under Wine cannot start the Windows build.
#if !defined(_WIN32)

#include <cstdlib>

#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using tessel_test::run_peer;
using tessel_test::shell_quote;

// Runs the storage commands as a separate program and checks exit codes, printed text and copied
// bytes. The program's path comes from TESSEL_CLI, quoted for the shell, or else tessel is looked
// up by name.
std::string cli() {
  const char* path = std::getenv("TESSEL_CLI");
  return path != nullptr ? shell_quote(path) : std::string("tessel");
}

TEST(StorageCli, ListsAndCopiesStreams) {
  const fs::path file = fs::path(TESSEL_TEST_DATA) / "storage" / "written-by-ole.xls";
  auto r = run_peer(cli() + " storage list " + shell_quote(file.string()));
  EXPECT_EQ(0, r.exit_code) << r.output;
  // Sizes are right-aligned in 12 columns, followed by two spaces and the path. A storage has a
  // blank size and a trailing slash, and its children follow it with their full path.
  EXPECT_EQ("       10000  Big\n"
            "              Sub/\n"
            "          10  Sub/Tiny\n"
            "        5000  Sub/Inner\n"
            "         786  Workbook\n",
            r.output);

  const fs::path out = tessel_test::scratch_dir("cli") / "inner.bin";
  r = run_peer(cli() + " storage cat " + shell_quote(file.string()) + " Sub/Inner > " + shell_quote(out.string()));
  EXPECT_EQ(0, r.exit_code) << r.output;
  // The redirected file must hold exactly the 5000 bytes listed for Sub/Inner above.
  EXPECT_TRUE(tessel_test::read_bytes(out) == pattern(5000, 13));

  // Exit code 1 is for a well-formed command whose file or stream cannot be used, 2 for a wrong
  // command line. Messages are matched as substrings.
  const struct {
    std::string args;
    int exit_code;
    std::string message;
  } failures[] = {
      {"cat " + shell_quote(file.string()) + " Sub/Missing", 1, "tessel storage: Sub/Missing: not found\n"},
      {"list " + shell_quote((fs::path(TESSEL_TEST_DATA) / "storage" / "README.md").string()), 1,
       "not a compound file"},
      {"list", 2, "wrong number of arguments"},
      {"copy a b", 2, "unknown action 'copy'"},
  };
  for (const auto& f : failures) {
    r = run_peer(cli() + " storage " + f.args);
    EXPECT_EQ(f.exit_code, r.exit_code) << f.args;
    EXPECT_NE(std::string::npos, r.output.find(f.message)) << f.args << "\n" << r.output;
  }
}

}  // namespace
}  // namespace storage_test

#endif
