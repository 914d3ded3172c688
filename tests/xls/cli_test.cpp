// tessel xls, run as a user would: info and cat on a workbook, from-csv judged by xlrd, and
// clear failures for files that are not workbooks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/storage.h"
#include "support/cli.h"
#include "support/peer.h"
#include "xls_test_util.h"

namespace {

using namespace xls_test;
namespace fs = std::filesystem;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

using tessel_test::CliResult;
using tessel_test::run_cli;

class XlsCli : public testing::Test {
protected:
  void SetUp() override {
    dir_ = tessel_test::scratch_dir("cli");
    YExcel::BasicExcel book;
    book.New(1);
    auto* s = book.GetWorksheet(0);
    s->Cell(0, 0)->SetInteger(1);
    s->Cell(0, 1)->SetDouble(2.5);
    s->Cell(0, 2)->SetString("a#b");
    s->Cell(1, 0)->SetWString(L"\u0416");
    book.AddWorksheet("Second", -1)->Cell(0, 0)->SetString("x");
    workbook_ = dir_ / "book.xls";
    ASSERT_TRUE(save_for_peer(book, workbook_));
  }
  std::string path(const fs::path& p) const { return p.string(); }

  fs::path dir_, workbook_;
};

TEST_F(XlsCli, InfoListsSheetsSizesAndCounts) {
  CliResult r = run_cli({"xls", "info", path(workbook_)}, dir_);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("2 sheets; 1 fonts, 0 formats, 21 XF records"))
      << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("0 \"Sheet1\": 2 rows x 3 columns; integer 1, double 1, text 1, wide "
                          "text 1, formula 0, empty 2"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("1 \"Second\": 1 rows x 1 columns")) << r.output;
}

TEST_F(XlsCli, CatPrintsTheChosenSheet) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{}, "1,2.5,a#b\n,,\n"},
      {{"--sep", ";", "--quote", "#"}, "1;2.5;#a##b#\n;;\n"},
      {{"--sheet", "1"}, "x\n"},
      {{"--sheet", "Second"}, "x\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"xls", "cat", path(workbook_)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = run_cli(args, dir_);
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_EQ(c.expected, r.output);
  }
}

TEST_F(XlsCli, BadInputGivesAClearErrorAndNonZeroExit) {
  tessel_test::write_bytes(dir_ / "text.xls", "just some text, not a workbook");
  {
    // A compound file with no "Workbook" stream: what an empty docfile is.
    YExcel::BasicExcel empty;
    empty.New(1);
    ASSERT_TRUE(empty.SaveAs((dir_ / "no-workbook.xls").wstring().c_str()));
  }
  {
    IStorage* storage = nullptr;
    const std::u16string name = (dir_ / "no-workbook.xls").u16string();
    const std::u16string stream = u"Workbook";
    ASSERT_TRUE(SUCCEEDED(StgOpenStorage(reinterpret_cast<const OLECHAR*>(name.c_str()), nullptr,
                                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)));
    ASSERT_TRUE(SUCCEEDED(storage->DestroyElement(reinterpret_cast<const OLECHAR*>(stream.c_str()))));
    ASSERT_TRUE(SUCCEEDED(storage->Commit(STGC_DEFAULT)));
    storage->Release();
  }
  // The test holds this one open, as another program would.
  YExcel::BasicExcel holder;
  holder.New(1);
  ASSERT_TRUE(holder.SaveAs((dir_ / "held.xls").wstring().c_str()));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"xls", "info", path(dir_ / "missing.xls")}, 1, "no such file"},
      {{"xls", "cat", path(dir_ / "text.xls")}, 1, "cannot read '" + path(dir_ / "text.xls") + "': not a compound file"},
      {{"xls", "info", path(dir_ / "no-workbook.xls")}, 1, "not an Excel 97-2003 (BIFF8) workbook"},
      {{"xls", "info", path(dir_ / "held.xls")}, 1, "locked by another program"},
      {{"xls", "cat", path(workbook_), "--sheet", "Nope"}, 1, "has no sheet 'Nope'"},
      {{"xls", "cat", path(workbook_), "--sep", ";;"}, 2, "--sep takes one character"},
      {{"xls", "frobnicate"}, 2, "unknown subcommand"},
      {{"xls", "from-csv", path(dir_ / "out.xls")}, 2, "at least one IN.csv"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
  }
}

TEST_F(XlsCli, FromCsvMakesASheetPerFile) {
  tessel_test::write_bytes(dir_ / "parts.csv",
                           "name,count,weight\r\n\"Bolt, M8\",12,0.25\r\n\xC3\x98 40,-3,1e3\r\n\"say \"\"hi\"\"\",,x1\r\n");
  tessel_test::write_bytes(dir_ / "summary.csv", "7\n");
  const fs::path out = dir_ / "from.xls";
  CliResult r = run_cli({"xls", "from-csv", path(out), path(dir_ / "parts.csv"),
                         path(dir_ / "summary.csv")},
                        dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  expect_python(R"PY(
import xlrd
b = xlrd.open_workbook(path)
assert b.sheet_names() == ['parts', 'summary'], b.sheet_names()
s = b.sheet_by_index(0)
rows = [s.row_values(i) for i in range(s.nrows)]
assert rows == [['name', 'count', 'weight'], ['Bolt, M8', 12.0, 0.25], ['\u00d8 40', -3.0, 1000.0],
                ['say "hi"', '', 'x1']], rows
assert s.cell_type(1, 1) == xlrd.XL_CELL_NUMBER
assert b.sheet_by_index(1).cell_value(0, 0) == 7.0
)PY",
                out, "xlrd reads the workbook made from CSV");
}

}  // namespace
