// tessel filer read, run as a user runs it: the values of a plain file and of a compound
// file's stream, and a clear message where the data ends early or holds no string.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/filer_support.h"
#include "support/cli.h"
#include "support/peer.h"

namespace filer_test {
namespace {

namespace fs = std::filesystem;
using tessel_test::CliResult;
using tessel_test::run_cli;

// These tests run the command-line program's filer read on files in a scratch directory and check
// its exit status and its combined text. SetUp writes a 32-byte values.bin before each test, and
// the type list on the command line decides how those bytes are cut up, left to right. The last
// test has the program write its own demo files first and then reads one of their streams by name,
// so its steps depend on their order.
class FilerCli : public testing::Test {
protected:
  void SetUp() override {
    dir_ = tessel_test::scratch_dir("filer_cli");
    // long 7, string "Hi", double 0.5, size_t 9, two raw bytes, then a bad string prefix.
    tessel_test::write_bytes(dir_ / "values.bin",
                             hex("07 00 00 00  06 00 00 00 48 00 69 00 00 00"
                                 "00 00 00 00 00 00 E0 3F  09 00 00 00  AB CD  01 00 00 00"));
  }
  std::string p(const char* name) const { return (dir_ / name).generic_string(); }
  fs::path dir_;
};

TEST_F(FilerCli, PrintsEachValueWithItsOffset) {
  // A string's prefix counts bytes, terminator included: "Hi" is 2 + 1 units of 2 bytes, so 6. The
  // string therefore takes 4 + 6 bytes from offset 4, and the double starts at 14.
  CliResult r = run_cli({"filer", "read", p("values.bin"), "long,string,double,size_t,buffer:2"}, dir_);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output,
            "         0  long     7\n"
            "         4  string   \"Hi\"\n"
            "        14  double   0.5\n"
            "        22  size_t   9\n"
            "        26  buffer   AB CD\n"
            "        28  (4 more bytes)\n");
}

TEST_F(FilerCli, SaysWhereTheDataFails) {
  // Each type list consumes good values up to the failing one, so the reported byte is the offset
  // where that value starts, not the start of the file.
  struct Case {
    const char* types;
    const char* message;
  } cases[] = {
      {"long,string,double,size_t,buffer:2,string",
       "no string at byte 28: the length 1 is not a string's"},
      {"long,string,double,size_t,buffer:2,long,double",
       "the data ends at byte 32: double needs 8 bytes, 0 remain"},
      {"buffer:40", "the data ends at byte 0: buffer needs 40 bytes, 32 remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    CliResult r = run_cli({"filer", "read", p("values.bin"), c.types}, dir_);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // A type name that is not known is a usage error with status 2; data or files that cannot be
  // read give status 1.
  CliResult bad = run_cli({"filer", "read", p("values.bin"), "long,float"}, dir_);
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.output.find("unknown type 'float'"), std::string::npos) << bad.output;
  CliResult missing = run_cli({"filer", "read", p("missing.bin"), "long"}, dir_);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("cannot be read"), std::string::npos) << missing.output;
}

TEST_F(FilerCli, ReadsTheDemosCompoundFile) {
  CliResult demo = run_cli({"demo", p("demo")}, dir_);
  ASSERT_EQ(demo.exit_code, 0) << demo.output;
  EXPECT_NE(demo.output.find("string   \"Tessel stream filer\""), std::string::npos) << demo.output;
  CliResult r = run_cli({"filer", "read", p("demo/filer-values.bin"), "--stream", "FilerData",
                         "long,double,string,size_t,buffer:4"}, dir_);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The offset follows from the demo's string: 4 + 8 bytes come before it, and its 19 characters
  // plus terminator take 4 + 40, which ends at 56. The value is 0x23456789 in decimal.
  EXPECT_NE(r.output.find("56  size_t   591751049\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("60  buffer   CA FE BA BE\n"), std::string::npos) << r.output;
  CliResult none = run_cli({"filer", "read", p("demo/filer-values.bin"), "--stream", "Other", "long"}, dir_);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.output.find("no stream 'Other'"), std::string::npos) << none.output;
}

}  // namespace
}  // namespace filer_test
