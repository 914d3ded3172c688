// Formats whose cached XF index belongs to another workbook state: a format resolved before a
// Load or New, and one made for another workbook. Neither makes a file with an XF index past
// its table (xlrd with formatting_info fails on one with KeyError).
#include <gtest/gtest.h>

#include <tessel/excel_format.h>

#include "support/peer.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;
using namespace ExcelFormat;

namespace {

const char* kXlrdFormats = R"PY(
import xlrd
b = xlrd.open_workbook(path, formatting_info=True)
for s in b.sheets():
    for r in range(s.nrows):
        for c in range(s.row_len(r)):
            xf = b.xf_list[s.cell_xf_index(r, c)]
            assert xf.font_index < len(b.font_list) or xf.font_index == 4, xf.font_index
)PY";

TEST(FormatIdentity, AFormatResolvedBeforeANewIsLookedUpAgain) {
  BasicExcel book;
  book.New(1);
  XLSFormatManager mgr(book);
  CellFormat bold(mgr, ExcelFont().set_weight(FW_BOLD_WEIGHT));
  bold.set_format_string(L"0.000");
  book.GetWorksheet(0)->Cell(0, 0)->SetFormat(bold);
  EXPECT_EQ(21, book.GetWorksheet(0)->Cell(0, 0)->GetXFormatIdx());

  book.New(1);  // 21 XF records again, one font, no FORMAT record
  BasicExcelCell* cell = book.GetWorksheet(0)->Cell(0, 0);
  cell->SetFormat(bold);
  const int xf = cell->GetXFormatIdx();
  ASSERT_GE(xf, 0);
  ASSERT_LT(static_cast<std::size_t>(xf), book.workbook_.XFs_.size());
  // The font and number format the old workbook had are gone: the new record names what exists.
  const auto& record = book.workbook_.XFs_[static_cast<std::size_t>(xf)];
  EXPECT_EQ(0, record.fontIndex);
  EXPECT_EQ(0, record.formatIndex);
  // The manager follows the new workbook: a new format string gets 164 and its record.
  EXPECT_EQ(164, mgr.get_format_idx(L"0.0000"));
  EXPECT_EQ(1u, book.workbook_.formats_.size());

  auto path = tessel_test::scratch_dir("formatid") / "renewed.xls";
  ASSERT_TRUE(save_for_peer(book, path));
  expect_python(kXlrdFormats, path, "xlrd reads every XF of the renewed workbook");
}

TEST(FormatIdentity, AFormatOfAnotherWorkbookNeverWritesAnIndexPastTheTable) {
  BasicExcel a, b;
  a.New(1);
  b.New(1);
  XLSFormatManager mgr(a);
  CellFormat last(mgr);
  for (int i = 0; i < 10; ++i) {
    CellFormat f(mgr);
    f.set_rotation(static_cast<char>(i + 1));
    a.GetWorksheet(0)->Cell(i, 0)->SetFormat(f);
    last = f;
  }
  EXPECT_EQ(30, a.GetWorksheet(0)->Cell(9, 0)->GetXFormatIdx());
  BasicExcelCell* foreign = b.GetWorksheet(0)->Cell(0, 0);
  foreign->SetFormat(last);
  foreign->SetInteger(5);
  EXPECT_EQ(30, foreign->GetXFormatIdx());  // the cell keeps what it was given

  const Bytes saved = stream_of(b);
  for (auto& r : walk(saved)) {
    if (r.type == 0x027E) {
      EXPECT_EQ(0, u16(r.data, 4));
    }
  }
  auto path = tessel_test::scratch_dir("formatid") / "foreign.xls";
  ASSERT_TRUE(save_for_peer(b, path));
  expect_python(kXlrdFormats, path, "xlrd reads every XF of the workbook given a foreign format");
}

}  // namespace
