// Copies of workbooks and sheets: no sequence of copies, assignments and destructions
// reaches a workbook that is gone (run under ASan).
#include <gtest/gtest.h>

#include <memory>

#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

// Sheet 0 holds the integer 7 at (0, 0) and sheet 1 holds "text" at (2, 3); the tests below
// compare against these exact values.
std::unique_ptr<BasicExcel> book_with_cells() {
  auto book = std::make_unique<BasicExcel>();
  book->New(2);
  book->GetWorksheet(0)->Cell(0, 0)->SetInteger(7);
  book->GetWorksheet(1)->Cell(2, 3)->SetString("text");
  return book;
}

TEST(WorkbookCopies, OutliveTheirOriginalWithSheetsOfTheirOwn) {
  auto original = book_with_cells();
  BasicExcel copy(*original);
  BasicExcel assigned;
  // Starting with one sheet makes the assignment replace existing content: the count must end at
  // 2, not 1 or 3.
  assigned.New(1);
  assigned = *original;
  // With the source destroyed before the loop, a pointer still leading into it becomes a use after
  // free that ASan can report.
  original.reset();
  for (BasicExcel* book : {&copy, &assigned}) {
    ASSERT_EQ(2, book->GetTotalWorkSheets());
    EXPECT_TRUE(book->GetWorksheet(0)->Rename("Renamed"));
    EXPECT_STREQ("Renamed", book->GetAnsiSheetName(0));
    EXPECT_EQ(7, book->GetWorksheet(0)->Cell(0, 0)->GetInteger());
    EXPECT_STREQ("text", book->GetWorksheet(1)->Cell(2, 3)->GetString());
    EXPECT_NE(nullptr, book->AddWorksheet("More"));
    EXPECT_FALSE(stream_of(*book).empty());
  }
}

TEST(WorkbookCopies, AreDeep) {
  auto original = book_with_cells();
  BasicExcel copy(*original);
  copy.GetWorksheet(0)->Cell(0, 0)->SetInteger(8);
  EXPECT_TRUE(copy.GetWorksheet(0)->Rename("Copy"));
  EXPECT_EQ(7, original->GetWorksheet(0)->Cell(0, 0)->GetInteger());
  EXPECT_STREQ("Sheet1", original->GetAnsiSheetName(0));
  EXPECT_NE(original->GetWorksheet(0), copy.GetWorksheet(0));
}

TEST(WorkbookCopies, ChainsAndSelfAssignment) {
  BasicExcel a, b, c;
  a.New(1);
  a.GetWorksheet(0)->Cell(1, 1)->SetDouble(2.5);
  // Assignment groups from the right, so b copies a and c then copies b, a copy of a copy.
  c = b = a;
  a = a;
  {
    BasicExcel temporary(c);
    // The source dies at the closing brace, so the later checks on b run without it.
    b = temporary;
  }
  a = BasicExcel();
  EXPECT_EQ(0, a.GetTotalWorkSheets());
  for (BasicExcel* book : {&b, &c}) {
    ASSERT_EQ(1, book->GetTotalWorkSheets());
    EXPECT_EQ(2.5, book->GetWorksheet(0)->Cell(1, 1)->GetDouble());
    EXPECT_TRUE(book->GetWorksheet(0)->Rename("Mine"));
  }
}

TEST(SheetCopies, OutlivingTheirWorkbookKeepTheirCellsAndRefuseNames) {
  auto book = book_with_cells();
  // Copies the sheet object itself; a pointer from GetWorksheet would dangle after the reset.
  BasicExcelWorksheet sheet(*book->GetWorksheet(1));
  EXPECT_STREQ("Sheet2", sheet.GetAnsiSheetName());
  book.reset();
  EXPECT_FALSE(sheet.Rename("Gone"));
  EXPECT_FALSE(sheet.Rename(L"Gone"));
  EXPECT_EQ(nullptr, sheet.GetAnsiSheetName());
  EXPECT_EQ(nullptr, sheet.GetUnicodeSheetName());
  char name[256];
  EXPECT_FALSE(sheet.GetSheetName(name));
  EXPECT_STREQ("text", sheet.Cell(2, 3)->GetString());
  // Writes a cell the helper never set, then checks that a copy of the orphaned sheet carries it.
  sheet.Cell(5, 5)->SetInteger(1);
  BasicExcelWorksheet again(sheet);
  EXPECT_EQ(1, again.Cell(5, 5)->GetInteger());
}

}  // namespace
