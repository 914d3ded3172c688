// Texts stored in the cell records themselves (LABEL, RSTRING), as SheetJS and other BIFF8
// producers write them: read as string cells, saved as shared strings.
#include <gtest/gtest.h>

#include <string>

#include "support/peer.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

Bytes at(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  return cat({le16(row), le16(col), le16(xf)});
}

TEST(Labels, InRecordTextsAreStringCellsAndSaveAsSharedStrings) {
  const std::string longText(9000, 'L');
  StreamBuilder s;
  s.bof(0x0005).eof();
  s.bof(0x0010);  // no ROW records, as SheetJS writes it
  s.record(0x0204, cat({at(0, 0, 16), le16(5), Bytes{0}, Bytes{'p', 'l', 'a', 'i', 'n'}}));
  s.record(0x0204, cat({at(0, 1, 17), le16(2), Bytes{1}, le16(0x4E2D), le16(0x6587)}));
  // RSTRING: the text, then two formatting runs that are passed over.
  s.record(0x00D6, cat({at(1, 0, 18), le16(3), Bytes{0}, Bytes{'r', 'i', 'c'}, le16(2),
                        le32(0x00010000), le32(0x00020001)}));
  // A LABEL whose characters run on into a CONTINUE record, where they turn UTF-16.
  s.record(0x0204, cat({at(1, 1, 19), le16(9002), Bytes{0}, Bytes(longText.begin(), longText.begin() + 8200)}));
  s.record(0x003C, cat({Bytes{0}, Bytes(longText.begin() + 8200, longText.end()), }));
  s.record(0x003C, cat({Bytes{1}, le16(0x0416), le16(0x0416)}));
  s.record(0x0204, cat({at(2, 2, 20), le16(0), Bytes{0}}));  // empty: no text
  s.eof();

  BasicExcel book;
  ASSERT_TRUE(load_stream(book, s.bytes));
  const BasicExcelWorksheet& sheet = *book.GetWorksheet(0);
  EXPECT_EQ(3, sheet.GetTotalRows());
  EXPECT_EQ(3, sheet.GetTotalCols());
  EXPECT_STREQ("plain", sheet.Cell(0, 0)->GetString());
  EXPECT_EQ(16, sheet.Cell(0, 0)->GetXFormatIdx());
  EXPECT_STREQ(L"\u4e2d\u6587", sheet.Cell(0, 1)->GetWString());
  EXPECT_STREQ("ric", sheet.Cell(1, 0)->GetString());
  EXPECT_EQ(18, sheet.Cell(1, 0)->GetXFormatIdx());
  EXPECT_EQ(std::wstring(9000, L'L') + L"\u0416\u0416", sheet.Cell(1, 1)->GetWString());
  EXPECT_EQ(BasicExcelCell::UNDEFINED, sheet.Cell(2, 2)->Type());
  EXPECT_EQ(20, sheet.Cell(2, 2)->GetXFormatIdx());

  const Bytes saved = stream_of(book);
  int labels = 0, labelssts = 0;
  for (auto& r : walk(saved)) {
    labels += r.type == 0x0204 || r.type == 0x00D6;
    labelssts += r.type == 0x00FD;
  }
  EXPECT_EQ(0, labels);
  EXPECT_EQ(4, labelssts);
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  EXPECT_STREQ("plain", back.GetWorksheet(0)->Cell(0, 0)->GetString());
  EXPECT_STREQ(L"\u4e2d\u6587", back.GetWorksheet(0)->Cell(0, 1)->GetWString());
}

// A workbook that SheetJS (npm xlsx, installed into build/npm by scripts/setup) writes: its
// texts survive a load and save, as xlrd reads both files.
TEST(Labels, AWorkbookSheetJSWroteKeepsItsTexts) {
  // node runs on the Linux host only, and the test needs its file before loading it; the
  // records it reads are the ones the test above gives both targets.
  if (kWindows) return;
  const std::filesystem::path modules =
      std::filesystem::path(TESSEL_SOURCE_DIR) / "build" / "npm" / "node_modules";
  ASSERT_TRUE(std::filesystem::exists(modules / "xlsx" / "package.json"))
      << "SheetJS is missing: scripts/setup installs it into " << modules;
  auto dir = tessel_test::scratch_dir("sheetjs");
  const auto original = dir / "sheetjs.xls";
  const std::string script =
      "const X = require('xlsx');"
      "const ws = X.utils.aoa_to_sheet([['plain', 'caf\\u00e9', 1.5], "
      "['\\u4e2d\\u6587 text', true, 'x'], ['', 42, 'last']]);"
      "const wb = X.utils.book_new(); X.utils.book_append_sheet(wb, ws, 'Data');"
      "require('fs').writeFileSync(process.argv[1], X.write(wb, {bookType: 'biff8', type: 'buffer'}));";
  auto made = tessel_test::run_peer("NODE_PATH=" + tessel_test::shell_quote(modules.string()) +
                                    " node -e " + tessel_test::shell_quote(script) + " " +
                                    tessel_test::shell_quote(original.string()));
  ASSERT_EQ(0, made.exit_code) << made.output;

  BasicExcel book;
  ASSERT_TRUE(load_corpus_file(book, original));
  ASSERT_EQ(1, book.GetTotalWorkSheets());
  const BasicExcelWorksheet& sheet = *book.GetWorksheet(0);
  EXPECT_STREQ(L"plain", sheet.Cell(0, 0)->GetWString());
  EXPECT_STREQ(L"caf\u00e9", sheet.Cell(0, 1)->GetWString());
  EXPECT_STREQ(L"\u4e2d\u6587 text", sheet.Cell(1, 0)->GetWString());
  EXPECT_TRUE(sheet.Cell(1, 1)->IsBoolean());
  EXPECT_STREQ(L"last", sheet.Cell(2, 2)->GetWString());

  const auto saved = dir / "saved.xls";
  ASSERT_TRUE(save_for_peer(book, saved));
  expect_python(R"PY(
import os, xlrd
# An empty text is no content to the library (an undefined cell), so it comes back empty.
def cell(s, r, c):
    t, v = s.cell_type(r, c), s.cell_value(r, c)
    return (xlrd.XL_CELL_EMPTY, '') if (t, v) == (xlrd.XL_CELL_TEXT, '') else (t, v)
def cells(p):
    s = xlrd.open_workbook(p).sheet_by_name('Data')
    return [[cell(s, r, c) for c in range(s.ncols)] for r in range(s.nrows)]
orig = cells(os.path.join(os.path.dirname(path), 'sheetjs.xls'))
mine = cells(path)
assert orig == mine, (orig, mine)
assert mine[0][0] == (xlrd.XL_CELL_TEXT, 'plain'), mine
assert mine[1][1] == (xlrd.XL_CELL_BOOLEAN, 1), mine
)PY", saved, "xlrd reads the SheetJS workbook and its save alike");
}

}  // namespace
