// BasicExcelWorksheet and BasicExcelCell: the growing grid, values and their conversions,
// cells filled from records, column widths, merged areas and the text dump.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "support/peer.h"
#include "xls/cells/cell_text.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

TEST(Grid, GrowsOnDemandWithinTheFormatsBounds) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  EXPECT_EQ(1, sheet->GetTotalRows());
  EXPECT_EQ(1, sheet->GetTotalCols());
  EXPECT_EQ(BasicExcelCell::UNDEFINED, sheet->Cell(0, 0)->Type());

  const BasicExcelWorksheet& view = *sheet;
  EXPECT_EQ(nullptr, view.Cell(5, 5));
  EXPECT_EQ(1, sheet->GetTotalRows());

  for (auto [r, c] : {std::pair{65536, 0}, {0, 256}, {-1, 0}, {0, -1}}) {
    EXPECT_EQ(nullptr, sheet->Cell(r, c));
    EXPECT_EQ(1, sheet->GetTotalRows());
    EXPECT_EQ(1, sheet->GetTotalCols());
  }
  sheet->Cell(2, 3)->SetInteger(9);
  EXPECT_EQ(3, sheet->GetTotalRows());
  EXPECT_EQ(4, sheet->GetTotalCols());
  EXPECT_EQ(9, view.Cell(2, 3)->GetInteger());
  EXPECT_NE(nullptr, sheet->Cell(65535, 255));
  EXPECT_EQ(65536, sheet->GetTotalRows());
  EXPECT_EQ(256, sheet->GetTotalCols());
  EXPECT_EQ(9, sheet->Cell(2, 3)->GetInteger());
}

TEST(Grid, EraseCellKeepsFormatAndMerge) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  BasicExcelCell* cell = sheet->Cell(0, 0);
  cell->SetString("x");
  cell->SetXFormatIdx(17);
  sheet->MergeCells(0, 0, 2, 2);
  EXPECT_TRUE(sheet->EraseCell(0, 0));
  cell = sheet->Cell(0, 0);
  EXPECT_EQ(BasicExcelCell::UNDEFINED, cell->Type());
  EXPECT_EQ(17, cell->GetXFormatIdx());
  EXPECT_EQ(2, cell->GetMergedRows());
  EXPECT_FALSE(sheet->EraseCell(5, 0));
}

TEST(CellValues, SettersAndGetters) {
  BasicExcelCell cell;
  EXPECT_EQ(BasicExcelCell::UNDEFINED, cell.Type());
  EXPECT_EQ(nullptr, cell.GetString());
  int i = 77;
  EXPECT_FALSE(cell.Get(i));
  EXPECT_EQ(77, i);

  cell.SetString("abc");
  EXPECT_EQ(3u, cell.GetStringLength());
  EXPECT_STREQ("abc", cell.GetString());
  EXPECT_EQ(nullptr, cell.GetWString());
  cell.SetWString(L"ab");
  EXPECT_EQ(2u, cell.GetStringLength());
  EXPECT_EQ(nullptr, cell.GetString());
  cell.SetString("");
  EXPECT_EQ(BasicExcelCell::UNDEFINED, cell.Type());
  EXPECT_EQ(nullptr, cell.GetString());
  EXPECT_EQ(nullptr, cell.GetWString());

  struct Case {
    double value;
    int integer;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
  for (const Case& c : cases) {
    cell.SetDouble(c.value);
    EXPECT_EQ(c.integer, cell.GetInteger()) << c.value;
  }
  cell.SetInteger(-5);
  EXPECT_EQ(-5.0, cell.GetDouble());
  // A number replaces the text.
  cell.SetString("dropped");
  cell.SetInteger(1);
  EXPECT_EQ(nullptr, cell.GetString());
}

TEST(CellValues, CopiesAreIndependentButShareFormulaData) {
  BasicExcelCell a;
  a.SetWString(L"text");
  a.SetXFormatIdx(3);
  BasicExcelCell b = a;
  a.SetWString(L"changed");
  EXPECT_STREQ(L"text", b.GetWString());
  EXPECT_EQ(3, b.GetXFormatIdx());
  records::Formula f;
  double v = 6.5;
  std::memcpy(f.result, &v, 8);
  a.SetFormula(f);
  BasicExcelCell c(a), d;
  d = c;
  a = BasicExcelCell();
  EXPECT_EQ(6.5, d.GetDouble());
  EXPECT_EQ(6, c.GetInteger());
  EXPECT_STREQ("", d.GetString());
}

TEST(CellValues, RKValuesDecodeToIntegerOrDouble) {
  struct Case {
    std::uint32_t rk;
    int type;
    double value;
  } cases[] = {{0x0000000E, BasicExcelCell::INT, 3},
               {0x00000EDB, BasicExcelCell::DOUBLE, 9.5},
               {0x00000193, BasicExcelCell::INT, 1},
               {0x3FF00000, BasicExcelCell::DOUBLE, 1.0}};
  for (const Case& c : cases) {
    BasicExcelCell cell;
    cell.SetRKValue(static_cast<int>(c.rk));
    EXPECT_EQ(c.type, cell.Type()) << std::hex << c.rk;
    EXPECT_EQ(c.value, cell.GetDouble()) << std::hex << c.rk;
  }
}

Bytes cell_header(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  return cat({le16(row), le16(col), le16(xf)});
}

// An SST record's data: its counts, then each string as its characters count, flags and units.
const Bytes kHiAndZhe =
    cat({le32(2), le32(2), le16(2), Bytes{0, 'h', 'i'}, le16(1), Bytes{1}, le16(0x0416)});

// A one-sheet stream with the given cell records (between ROW and DBCELL), merged areas and SST.
Bytes sheet_with(const std::vector<std::pair<std::uint16_t, Bytes>>& cells,
                 const Bytes& merged = {}, const Bytes& sst = kHiAndZhe) {
  StreamBuilder s;
  s.bof(0x0005)
      .xfs(64)
      .record(0x00FC, sst)
      .record(0x0085, cat({le32(0), Bytes{0, 0, 1, 0, 'S'}}))
      .eof();
  s.bof(0x0010).record(0x0208, cat({le16(0), le16(0), le16(5), le16(255), le32(0), le32(0x100)}));
  for (auto& [type, data] : cells) s.record(type, data);
  s.record(0x00D7, le32(0));
  if (!merged.empty()) s.record(0x00E5, merged);
  s.eof();
  return s.bytes;
}

TEST(CellsFromRecords, EveryCellRecordKind) {
  Bytes stream = sheet_with({
      {0x0203, cat({cell_header(0, 0, 21), Bytes{0, 0, 0, 0, 0, 0, 0x04, 0x40}})},  // 2.5
      {0x0205, cat({cell_header(0, 1, 22), Bytes{1, 0}})},                           // TRUE
      {0x0205, cat({cell_header(0, 2, 23), Bytes{7, 1}})},                           // #DIV/0!
      {0x027E, cat({cell_header(1, 0, 24), le32(0x0000000E)})},
      {0x00FD, cat({cell_header(1, 1, 25), le32(0)})},
      {0x00FD, cat({cell_header(1, 2, 26), le32(1)})},
      {0x00FD, cat({cell_header(1, 3, 27), le32(9)})},  // beyond the table
      {0x00BD, cat({le16(2), le16(2), le16(30), le32(0x0E), le16(31), le32(0x3FF00000), le16(32),
                    le32(0x193), le16(4)})},
      {0x00BE, cat({le16(0), le16(3), le16(40), le16(41), le16(42), le16(43), le16(6)})},
      {0x0201, cell_header(1, 4, 50)},
      {0x0201, cell_header(3, 0, 51)},  // blanks alone do not make a row
  });
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, stream));
  const BasicExcelWorksheet& s = *book.GetWorksheet(0);
  EXPECT_EQ(3, s.GetTotalRows());
  EXPECT_EQ(5, s.GetTotalCols());  // MULRK's last column counts, MULBLANK's does not
  EXPECT_EQ(2.5, s.Cell(0, 0)->GetDouble());
  EXPECT_EQ(BasicExcelCell::INT, s.Cell(0, 1)->Type());
  EXPECT_EQ(1, s.Cell(0, 1)->GetInteger());
  EXPECT_EQ(BasicExcelCell::UNDEFINED, s.Cell(0, 2)->Type());
  EXPECT_EQ(23, s.Cell(0, 2)->GetXFormatIdx());
  EXPECT_EQ(3, s.Cell(1, 0)->GetInteger());
  EXPECT_STREQ("hi", s.Cell(1, 1)->GetString());
  EXPECT_STREQ(L"\u0416", s.Cell(1, 2)->GetWString());
  EXPECT_EQ(BasicExcelCell::UNDEFINED, s.Cell(1, 3)->Type());
  EXPECT_EQ(27, s.Cell(1, 3)->GetXFormatIdx());
  EXPECT_EQ(3, s.Cell(2, 2)->GetInteger());
  EXPECT_EQ(1.0, s.Cell(2, 3)->GetDouble());
  EXPECT_EQ(BasicExcelCell::INT, s.Cell(2, 4)->Type());
  EXPECT_EQ(31, s.Cell(2, 3)->GetXFormatIdx());
  EXPECT_EQ(40, s.Cell(0, 3)->GetXFormatIdx());
  EXPECT_EQ(41, s.Cell(0, 4)->GetXFormatIdx());
  EXPECT_EQ(50, s.Cell(1, 4)->GetXFormatIdx());
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream_of(book)));
  EXPECT_EQ(5, back.GetWorksheet(0)->GetTotalCols());
  EXPECT_STREQ("hi", back.GetWorksheet(0)->Cell(1, 1)->GetString());
  EXPECT_EQ(22, back.GetWorksheet(0)->Cell(0, 1)->GetXFormatIdx());

  // The blanks outside the grid (MULBLANK's columns 5-6, the BLANK in row 3) are not part of
  // it, but a save keeps their formats and reaching them shows them.
  BasicExcelWorksheet& b = *back.GetWorksheet(0);
  EXPECT_EQ(3, b.GetTotalRows());
  EXPECT_EQ(nullptr, static_cast<const BasicExcelWorksheet&>(b).Cell(3, 0));
  EXPECT_EQ(43, b.Cell(0, 6)->GetXFormatIdx());
  EXPECT_EQ(42, b.Cell(0, 5)->GetXFormatIdx());
  EXPECT_EQ(0, b.Cell(1, 6)->GetXFormatIdx());
  EXPECT_EQ(51, b.Cell(3, 0)->GetXFormatIdx());
  EXPECT_EQ(4, b.GetTotalRows());
  EXPECT_EQ(7, b.GetTotalCols());
}

TEST(CellsFromRecords, BlanksFarOutsideTheGridKeepTheirFormatAndMerge) {
  Bytes merged = cat({le16(1), le16(300), le16(301), le16(7), le16(9)});
  Bytes stream = sheet_with({{0x0203, cat({cell_header(0, 0, 0), Bytes(8, 0)})},
                             {0x0201, cell_header(300, 7, 60)},
                             {0x00BE, cat({le16(300), le16(9), le16(61), le16(62), le16(10)})}},
                            merged);
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, stream));
  const Bytes saved = stream_of(book);
  // DIMENSIONS covers rows 0-300 and columns 0-10; the blank rows between get no ROW record.
  std::size_t rowRecords = 0;
  for (const RawRecord& r : walk(saved)) {
    if (r.type == 0x0200) {
      EXPECT_EQ(301u, u32(r.data, 4));
      EXPECT_EQ(11, u16(r.data, 10));
    }
    if (r.type == 0x0208) ++rowRecords;
  }
  EXPECT_EQ(2u, rowRecords);
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  BasicExcelWorksheet& s = *back.GetWorksheet(0);
  EXPECT_EQ(1, s.GetTotalRows());
  EXPECT_EQ(1, s.GetTotalCols());
  EXPECT_EQ(60, s.Cell(300, 7)->GetXFormatIdx());
  EXPECT_EQ(2, s.Cell(300, 7)->GetMergedRows());
  EXPECT_EQ(3, s.Cell(300, 7)->GetMergedColumns());
  EXPECT_EQ(62, s.Cell(300, 10)->GetXFormatIdx());
  EXPECT_EQ(0, s.Cell(300, 8)->GetXFormatIdx());
}

TEST(CellsFromRecords, MulRKOfColumns2To4MakesFiveColumns) {
  Bytes stream = sheet_with({{0x00BD, cat({le16(0), le16(2), le16(0), le32(2), le16(0), le32(6),
                                            le16(0), le32(10), le16(4)})}});
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, stream));
  EXPECT_EQ(5, book.GetWorksheet(0)->GetTotalCols());
  EXPECT_EQ(1, book.GetWorksheet(0)->GetTotalRows());
}

TEST(CellsFromRecords, MergedAreasMarkTheirCorner) {
  Bytes merged = cat({le16(2), le16(0), le16(1), le16(1), le16(3), le16(9), le16(9), le16(0), le16(0)});
  Bytes stream = sheet_with({{0x0203, cat({cell_header(0, 4, 0), Bytes(8, 0)})}}, merged);
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, stream));
  const BasicExcelWorksheet& s = *book.GetWorksheet(0);
  EXPECT_EQ(2, s.Cell(0, 1)->GetMergedRows());
  EXPECT_EQ(3, s.Cell(0, 1)->GetMergedColumns());
  EXPECT_EQ(1, s.GetTotalRows());  // the area at row 9 is outside the grid and dropped
}

TEST(ColumnWidths, ASecondWidthReplacesTheFirstAndColumnsPast255AreRefused) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->SetColWidth(4, 2000);
  sheet->SetColWidth(1, 3000);
  sheet->SetColWidth(1, 5000);
  sheet->SetColWidth(256, 4000);
  sheet->SetColWidth(-1, 4000);
  EXPECT_EQ(5000, sheet->GetColWidth(1));
  EXPECT_EQ(0, sheet->GetColWidth(2));
  EXPECT_EQ(0, sheet->GetColWidth(256));
  std::vector<std::array<std::uint16_t, 3>> entries;
  const Bytes saved = stream_of(book);
  for (auto& r : walk(saved))
    if (r.type == 0x007D) entries.push_back({u16(r.data, 0), u16(r.data, 2), u16(r.data, 4)});
  using E = std::array<std::uint16_t, 3>;
  EXPECT_EQ((std::vector<E>{{1, 1, 5000}, {4, 4, 2000}}), entries);

  // A range read from a file is split around a column set inside it.
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  BasicExcelWorksheet* loaded = back.GetWorksheet(0);
  loaded->SetColWidth(4, 2100);
  EXPECT_EQ(2100, loaded->GetColWidth(4));
  StreamBuilder s;
  s.bof(0x0005).eof();
  s.bof(0x0010).record(0x007D, cat({le16(2), le16(9), le16(3333), le16(0), le16(0), le16(0)})).eof();
  BasicExcel ranged;
  ASSERT_TRUE(load_stream(ranged, s.bytes));
  BasicExcelWorksheet* r = ranged.GetWorksheet(0);
  EXPECT_EQ(3333, r->GetColWidth(5));
  r->SetColWidth(5, 1000);
  r->SetColWidth(2, 1500);
  entries.clear();
  for (auto& rec : walk(stream_of(ranged)))
    if (rec.type == 0x007D) entries.push_back({u16(rec.data, 0), u16(rec.data, 2), u16(rec.data, 4)});
  EXPECT_EQ((std::vector<E>{{2, 2, 1500}, {3, 4, 3333}, {5, 5, 1000}, {6, 9, 3333}}), entries);

  auto path = tessel_test::scratch_dir("colwidths") / "widths.xls";
  ASSERT_TRUE(save_for_peer(ranged, path));
  expect_python(R"PY(
import xlrd
s = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
got = dict((c, s.colinfo_map[c].width) for c in range(2, 10))
assert got == {2: 1500, 3: 3333, 4: 3333, 5: 1000, 6: 3333, 7: 3333, 8: 3333, 9: 3333}, got
)PY", path, "xlrd reads one width per column");
}

TEST(MergedCells, AnAreaOverlappingAnotherIsRefused) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->MergeCells(2, 2, 3, 3);  // rows 2-4, columns 2-4
  struct Case {
    int row, column, rows, columns;
    bool taken;
  } cases[] = {{4, 4, 2, 2, false}, {0, 0, 3, 3, false}, {3, 0, 1, 5, false},
               {5, 2, 2, 2, true},  {2, 5, 3, 1, true},  {0, 0, 2, 2, true},
               {2, 2, 1, 2, true}};  // the same corner again: a new area
  for (const Case& c : cases) {
    sheet->MergeCells(c.row, c.column, static_cast<unsigned short>(c.rows),
                      static_cast<unsigned short>(c.columns));
    const BasicExcelCell* corner =
        static_cast<const BasicExcelWorksheet&>(*sheet).Cell(c.row, c.column);
    const bool merged = corner != nullptr && corner->GetMergedRows() == c.rows &&
                        corner->GetMergedColumns() == c.columns;
    EXPECT_EQ(c.taken, merged) << c.row << "," << c.column;
  }
  std::vector<Bytes> areas;
  for (auto& r : walk(stream_of(book)))
    if (r.type == 0x00E5) areas.push_back(r.data);
  ASSERT_EQ(1u, areas.size());
  EXPECT_EQ(4, u16(areas[0], 0));  // (0,0), (2,2) as merged again, (2,5), (5,2)
}

TEST(MergedCells, AreWrittenAsTheirArea) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->MergeCells(2, 3, 2, 4);
  EXPECT_GE(sheet->GetTotalRows(), 3);
  EXPECT_GE(sheet->GetTotalCols(), 4);
  sheet->MergeCells(70000, 0, 2, 2);  // outside the grid: nothing
  std::vector<Bytes> areas;
  for (auto& r : walk(stream_of(book)))
    if (r.type == 0x00E5) areas.push_back(r.data);
  ASSERT_EQ(1u, areas.size());
  EXPECT_EQ(cat({le16(1), le16(2), le16(3), le16(3), le16(6)}), areas[0]);
}

TEST(MergedCells, ComeInRowMajorOrderClippedToTheFormat) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->MergeCells(40, 1, 3, 2);
  sheet->MergeCells(5, 6, 1, 300);    // past column 255
  sheet->MergeCells(30, 0, 65535, 1);  // past row 65535
  sheet->MergeCells(5, 2, 0, 3);      // no rows counts as one
  sheet->MergeCells(6, 0, 1, 1);      // a single cell is no area
  Bytes expected = le16(4);
  for (auto [r0, r1, c0, c1] : {std::array<int, 4>{5, 5, 2, 4}, {5, 5, 6, 255}, {30, 65535, 0, 0},
                                {40, 42, 1, 2}})
    expected = cat({expected, le16(r0), le16(r1), le16(c0), le16(c1)});
  std::vector<Bytes> areas;
  for (auto& r : walk(stream_of(book)))
    if (r.type == 0x00E5) areas.push_back(r.data);
  ASSERT_EQ(1u, areas.size());
  EXPECT_EQ(expected, areas[0]);
}

TEST(Print, WritesDelimitedRows) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->Cell(0, 0)->SetInteger(1);
  sheet->Cell(0, 1)->SetDouble(2.5);
  sheet->Cell(0, 2)->SetString("a#b");
  sheet->Cell(0, 3);
  sheet->Cell(1, 0)->SetDouble(1.0 / 3);
  sheet->Cell(1, 1)->SetWString(L"wide");
  struct Case {
    char quote;
    const char* expected;
  } cases[] = {{'#', "1;2.5;#a##b#;\n0.333333333333333;;;\n"}, {'\0', "1;2.5;a#b;\n0.333333333333333;;;\n"}};
  for (const Case& c : cases) {
    std::ostringstream os;
    sheet->Print(os, ';', c.quote);
    EXPECT_EQ(c.expected, os.str());
  }
}

// A cell's value as text, so that tables can state what a cell holds in one string.
std::string describe(const BasicExcelCell& cell) {
  std::ostringstream os;
  auto wide = [&os](const wchar_t* text) {
    for (const wchar_t* p = text; *p != 0; ++p)
      if (*p < 0x80)
        os << static_cast<char>(*p);
      else
        os << "\\u" << std::hex << static_cast<unsigned long>(*p) << std::dec;
  };
  switch (cell.Type()) {
    case BasicExcelCell::UNDEFINED:
      os << "undefined";
      if (cell.GetString() != nullptr || cell.GetWString() != nullptr) os << " with a text";
      break;
    case BasicExcelCell::INT: os << "int " << cell.GetInteger(); break;
    case BasicExcelCell::DOUBLE: os << "double " << cell.GetDouble(); break;
    case BasicExcelCell::STRING:
      os << "text " << cell.GetString() << " /" << cell.GetStringLength();
      if (cell.GetWString() != nullptr) os << " and a wide text";
      break;
    case BasicExcelCell::WSTRING:
      os << "wide ";
      wide(cell.GetWString());
      os << " /" << cell.GetStringLength();
      if (cell.GetString() != nullptr) os << " and a text";
      break;
    case BasicExcelCell::FORMULA:
      os << "formula " << cell.GetString() << " ";
      wide(cell.GetWString());
      break;
    default: os << "type " << cell.Type();
  }
  return os.str();
}

// A formula whose cached result is the string "res".
records::Formula string_formula() {
  records::Formula f;
  f.result[6] = f.result[7] = 0xFF;
  f.string.present = true;
  f.string.text = u"res";
  return f;
}

TEST(CellPayload, EverySetterOverEveryContentKeepsFormatAndMerge) {
  const records::Formula formula = string_formula();
  struct Kind {
    const char* name;
    std::function<void(BasicExcelCell&)> set;
    const char* holds;
  } kinds[] = {
      {"erased", [](BasicExcelCell& c) { c.EraseContents(); }, "undefined"},
      {"empty text", [](BasicExcelCell& c) { c.SetString(""); }, "undefined"},
      {"empty wide text", [](BasicExcelCell& c) { c.SetWString(L""); }, "undefined"},
      {"integer", [](BasicExcelCell& c) { c.SetInteger(7); }, "int 7"},
      {"double", [](BasicExcelCell& c) { c.SetDouble(2.5); }, "double 2.5"},
      {"RK", [](BasicExcelCell& c) { c.SetRKValue(0x00000EDB); }, "double 9.5"},
      {"text", [](BasicExcelCell& c) { c.SetString("abc"); }, "text abc /3"},
      {"wide text", [](BasicExcelCell& c) { c.SetWString(L"\u0416x"); }, "wide \\u416x /2"},
      {"formula", [&](BasicExcelCell& c) { c.SetFormula(formula); }, "formula res res"},
  };
  for (const Kind& before : kinds)
    for (const Kind& after : kinds) {
      BasicExcelCell cell;
      cell.SetXFormatIdx(17);
      cell.SetMergedRows(2);
      cell.SetMergedColumns(3);
      before.set(cell);
      const BasicExcelCell copy = cell;
      after.set(cell);
      const std::string what = std::string(before.name) + " then " + after.name;
      EXPECT_EQ(after.holds, describe(cell)) << what;
      EXPECT_EQ(before.holds, describe(copy)) << what;
      EXPECT_EQ(17, cell.GetXFormatIdx()) << what;
      EXPECT_EQ(2, cell.GetMergedRows()) << what;
      EXPECT_EQ(3, cell.GetMergedColumns()) << what;
    }
}

TEST(CellPayload, ACellSetFromItsOwnTextKeepsIt) {
  const records::Formula formula = string_formula();
  BasicExcelCell cell;
  cell.SetString("own");
  cell.SetString(cell.GetString());
  EXPECT_EQ("text own /3", describe(cell));
  cell.SetWString(L"wide");
  cell.SetWString(cell.GetWString());
  EXPECT_EQ("wide wide /4", describe(cell));
  // A formula's cached string belongs to its formula data, which the new text replaces.
  cell.SetFormula(formula);
  cell.SetString(cell.GetString());
  EXPECT_EQ("text res /3", describe(cell));
  cell.SetFormula(formula);
  cell.SetWString(cell.GetWString());
  EXPECT_EQ("wide res /3", describe(cell));
}

TEST(CellPayload, CopiesShareATextUntilOneIsSetAgain) {
  BasicExcelCell a;
  a.SetString("shared");
  BasicExcelCell b(a), c;
  c = a;
  EXPECT_EQ(a.GetString(), b.GetString());
  EXPECT_EQ(a.GetString(), c.GetString());
  a.SetString("changed");
  EXPECT_EQ("text shared /6", describe(b));
  EXPECT_EQ("text shared /6", describe(c));
  EXPECT_EQ("text changed /7", describe(a));
  {
    const char* text = b.GetString();
    const BasicExcelCell moved = std::move(b);
    EXPECT_EQ(text, moved.GetString());
  }
  EXPECT_EQ("text shared /6", describe(c));
  BasicExcelCell& same = c;
  c = same;
  EXPECT_EQ("text shared /6", describe(c));
  c = a;
  EXPECT_EQ("text changed /7", describe(c));
  c.SetWString(L"w");
  EXPECT_EQ("text changed /7", describe(a));
}

// Wide texts are kept as UTF-16 and handed out as wchar_t: every text comes back exactly as it
// was set, with its length in wchar_t, and the pointer stays the same while the cell does.
TEST(CellPayload, WideTextsComeBackAsTheyWereSet) {
  std::vector<std::wstring> texts = {L"plain", L"\u0416\u4E2D\u00E9", L"\U0001F600 pair",
                                     std::wstring(32767, L'\u4E2D') + L"\U0001F600"};
  if (sizeof(wchar_t) == 4) {
    // What UTF-16 cannot carry in a 32-bit wchar_t: a surrogate code on its own, two that
    // would make a pair, and values past U+10FFFF.
    texts.push_back(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});
    texts.push_back(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)});
    texts.push_back(std::wstring{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x7FFFFFFF)});
  }
  for (const std::wstring& text : texts) {
    BasicExcelCell cell;
    cell.SetWString(text.c_str());
    ASSERT_EQ(BasicExcelCell::WSTRING, cell.Type());
    const wchar_t* got = cell.GetWString();
    EXPECT_EQ(text, got) << text.size();
    EXPECT_EQ(text.size(), cell.GetStringLength());
    EXPECT_EQ(got, cell.GetWString());
    const BasicExcelCell copy = cell;
    EXPECT_EQ(got, copy.GetWString());
    EXPECT_EQ(nullptr, cell.GetString());
  }
}

// Copies of a cell share its text block; the wide form is made once, whichever thread asks
// first, and every thread sees the same characters at the same address.
TEST(CellPayload, ThreadsAskingForTheWideFormTogetherGetOneCopy) {
  for (int round = 0; round < 20; ++round) {
    BasicExcelCell original;
    original.SetWString(L"\u0416\U0001F600 shared across threads");
    std::vector<BasicExcelCell> copies(8, original);
    std::vector<const wchar_t*> seen(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < copies.size(); ++i)
      threads.emplace_back([&, i] { seen[i] = copies[i].GetWString(); });
    for (std::thread& t : threads) t.join();
    for (const wchar_t* p : seen) {
      EXPECT_EQ(seen[0], p);
      EXPECT_STREQ(L"\u0416\U0001F600 shared across threads", p);
    }
    EXPECT_EQ(seen[0], original.GetWString());
  }
}

// Wide forms of many texts (pages of them where wchar_t is 32 bits) stay valid while the
// others go, in any order; the sanitizers watch what is read after a page goes.
TEST(CellPayload, WideFormsOutliveTheOthersGoing) {
  constexpr int kTexts = 6000;
  std::vector<BasicExcelCell> cells(kTexts);
  std::vector<const wchar_t*> wide(kTexts);
  auto text = [](int i) { return std::wstring(60 + i % 90, static_cast<wchar_t>(0x0410 + i % 32)) + std::to_wstring(i); };
  for (int i = 0; i < kTexts; ++i) {
    cells[static_cast<std::size_t>(i)].SetWString(text(i).c_str());
    wide[static_cast<std::size_t>(i)] = cells[static_cast<std::size_t>(i)].GetWString();
  }
  for (int i = 0; i < kTexts; i += 2) cells[static_cast<std::size_t>(i)].SetInteger(i);
  int wrong = 0;
  for (int i = 1; i < kTexts; i += 2) wrong += text(i) != wide[static_cast<std::size_t>(i)];
  EXPECT_EQ(0, wrong);
  for (int i = kTexts - 1; i > 0; i -= 2) cells[static_cast<std::size_t>(i)].EraseContents();
  BasicExcelCell last;
  last.SetWString(L"\u0416 after all the others");
  EXPECT_STREQ(L"\u0416 after all the others", last.GetWString());
}

// Wide forms made fast, many pages of them, on several threads at once: pages are then made
// present beside the copying, and each copy stays whole while the pages before it go.
TEST(CellPayload, WideFormsMadeFastOnManyPagesStayWhole) {
  constexpr int kThreads = 4, kTexts = 700;  // 8 KiB copies where wchar_t is 32 bits: 20 pages each
  auto text = [](int t, int i) {
    return std::wstring(2000, static_cast<wchar_t>(0x0430 + (t * 7 + i) % 32)) + std::to_wstring(t * kTexts + i);
  };
  std::vector<int> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<BasicExcelCell> cells(kTexts);
      std::vector<const wchar_t*> wide(kTexts);
      for (int i = 0; i < kTexts; ++i) {
        cells[static_cast<std::size_t>(i)].SetWString(text(t, i).c_str());
        wide[static_cast<std::size_t>(i)] = cells[static_cast<std::size_t>(i)].GetWString();
        // The older half of what is made goes as the copying goes on.
        if (i >= 100 && i % 2 == 0) cells[static_cast<std::size_t>(i - 100)].SetInteger(i);
      }
      for (int i = 0; i < kTexts; ++i)
        if (i >= kTexts - 100 || i % 2 != 0) wrong[static_cast<std::size_t>(t)] += text(t, i) != wide[static_cast<std::size_t>(i)];
    });
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(0, w);
}

TEST(Grid, TextPointersSurviveTheGridGrowing) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->Cell(0, 0)->SetString("narrow");
  sheet->Cell(0, 1)->SetWString(L"wide");
  const char* narrow = sheet->Cell(0, 0)->GetString();
  const wchar_t* wide = sheet->Cell(0, 1)->GetWString();
  sheet->Cell(0, 255);   // every row longer
  sheet->Cell(3000, 0);  // the row vector moved
  EXPECT_EQ(narrow, sheet->Cell(0, 0)->GetString());
  EXPECT_EQ(wide, sheet->Cell(0, 1)->GetWString());
  EXPECT_STREQ("narrow", narrow);
  EXPECT_STREQ(L"wide", wide);
}

// A cell keeps its address for the life of the sheet: widening the grid, new rows far away
// and copies of the sheet move nothing.
TEST(Grid, CellPointersStayValidWhileTheGridGrows) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  BasicExcelCell* first = sheet->Cell(0, 0);
  BasicExcelCell* middle = sheet->Cell(40, 20);
  sheet->Cell(0, 200);
  sheet->Cell(60000, 0);
  for (int c = 0; c < 256; ++c) sheet->Cell(40, c);
  first->Set(7);
  middle->Set(2.5);
  EXPECT_EQ(first, sheet->Cell(0, 0));
  EXPECT_EQ(middle, sheet->Cell(40, 20));
  EXPECT_EQ(7, static_cast<const BasicExcelWorksheet&>(*sheet).Cell(0, 0)->GetInteger());
  EXPECT_EQ(2.5, sheet->Cell(40, 20)->GetDouble());
  BasicExcelWorksheet copy(*sheet);
  EXPECT_EQ(first, sheet->Cell(0, 0));
}

// Only the cells touched are stored: the const Cell answers for the rest of the grid with one
// shared empty cell, and nothing is stored by asking.
TEST(Grid, UntouchedCellsOfTheGridAreOneSharedEmptyCell) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->Cell(65535, 255)->Set(1);
  const BasicExcelWorksheet& view = *sheet;
  const BasicExcelCell* a = view.Cell(0, 0);
  const BasicExcelCell* b = view.Cell(30000, 100);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(BasicExcelCell::UNDEFINED, a->Type());
  EXPECT_EQ(0, a->GetXFormatIdx());
  EXPECT_EQ(1, view.Cell(65535, 255)->GetInteger());
  EXPECT_TRUE(sheet->EraseCell(30000, 100));
  EXPECT_EQ(a, view.Cell(30000, 100));
}

// A tiny file naming the far corner of the grid on many sheets: memory follows the cells it
// holds, not the 65536 x 256 rectangle each sheet spans (dense grids of 24-byte cells would
// take 1.6 GB for 4 sheets). A save writes the stored cells only, and reads back alike.
TEST(CellsFromRecords, OneCellAtTheFarCornerOfFortySheetsIsSmall) {
  StreamBuilder s;
  s.bof(0x0005).eof();
  for (int i = 0; i < 40; ++i)
    s.bof(0x0010)
        .record(0x0203, cat({cell_header(65535, 255, 0), Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}))
        .eof();
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, s.bytes));
  ASSERT_EQ(40, book.GetTotalWorkSheets());
  for (int i = 0; i < 40; ++i) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(i);
    EXPECT_EQ(65536, sheet.GetTotalRows());
    EXPECT_EQ(256, sheet.GetTotalCols());
    EXPECT_EQ(1.0, sheet.Cell(65535, 255)->GetDouble());
    EXPECT_EQ(BasicExcelCell::UNDEFINED, sheet.Cell(100, 100)->Type());
  }
  const Bytes saved = stream_of(book);
  EXPECT_LT(saved.size(), 40000u);
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  ASSERT_EQ(40, back.GetTotalWorkSheets());
  EXPECT_EQ(65536, back.GetWorksheet(39)->GetTotalRows());
  EXPECT_EQ(1.0, back.GetWorksheet(39)->Cell(65535, 255)->GetDouble());
  auto path = tessel_test::scratch_dir("sparse") / "corner.xls";
  ASSERT_TRUE(save_for_peer(back, path));
  expect_python(R"PY(
import xlrd
b = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
assert b.nsheets == 40
for i in (0, 39):
    s = b.sheet_by_index(i)
    assert (s.nrows, s.ncols) == (65536, 256), (s.nrows, s.ncols)
    assert s.cell_value(65535, 255) == 1.0
)PY", path, "xlrd reads the sparse sheets");
}

// A sheet's rows live in storage the sheet owns: copies get their own, moves take it along,
// and rows freed as the grid widens are used again. ASan watches the storage.
TEST(Grid, SheetCopiesAndMovesKeepTheirRows) {
  auto book = std::make_unique<BasicExcel>();
  book->New(1);
  BasicExcelWorksheet* sheet = book->GetWorksheet(0);
  // Columns one at a time over many rows: every row grows, freeing its old storage.
  for (int c = 0; c < 40; ++c)
    for (int r = 0; r < 500; ++r) sheet->Cell(r, c)->SetInteger(r * 100 + c);
  sheet->Cell(7, 3)->SetString("seven three");

  BasicExcelWorksheet copy(*sheet);
  BasicExcelWorksheet moved(std::move(copy));
  EXPECT_EQ(0, copy.GetTotalRows());
  copy.Cell(2, 1)->SetDouble(0.5);  // a moved-from sheet can be used again
  EXPECT_EQ(0.5, copy.Cell(2, 1)->GetDouble());
  BasicExcelWorksheet assigned(*sheet);
  assigned = moved;
  assigned.Cell(0, 0)->SetInteger(-1);
  book.reset();  // the copies outlive the workbook and its sheet

  for (const BasicExcelWorksheet* s : {&moved, &assigned}) {
    ASSERT_EQ(500, s->GetTotalRows());
    ASSERT_EQ(40, s->GetTotalCols());
    EXPECT_EQ(499 * 100 + 39, s->Cell(499, 39)->GetInteger());
    EXPECT_STREQ("seven three", s->Cell(7, 3)->GetString());
  }
  EXPECT_EQ(0, moved.Cell(0, 0)->GetInteger());
  EXPECT_EQ(-1, assigned.Cell(0, 0)->GetInteger());
}

TEST(SharedTexts, CellsNamingOneSharedStringShareItsTextAndOutliveTheWorkbook) {
  // "hi"; a wide U+0416 and U+1F600 (a surrogate pair in the file); an empty string; "a", a
  // zero and "b".
  const Bytes sst = cat({le32(300), le32(4), le16(2), Bytes{0, 'h', 'i'}, le16(3), Bytes{1},
                         le16(0x0416), le16(0xD83D), le16(0xDE00), le16(0), Bytes{0}, le16(3),
                         Bytes{0, 'a', 0, 'b'}});
  const Bytes two = cat({Bytes{0, 0, 0, 0, 0, 0}, le16(0x4000)});
  std::vector<std::pair<std::uint16_t, Bytes>> cells;
  for (std::uint16_t r = 0; r < 100; ++r) {
    cells.push_back({0x00FD, cat({cell_header(r, 0, 0), le32(0)})});
    cells.push_back({0x00FD, cat({cell_header(r, 1, 0), le32(1)})});
  }
  cells.push_back({0x00FD, cat({cell_header(0, 2, 5), le32(2)})});
  cells.push_back({0x00FD, cat({cell_header(0, 3, 0), le32(3)})});
  // A later record for the same cell replaces what the earlier one gave it.
  cells.push_back({0x0203, cat({cell_header(1, 2, 0), two})});
  cells.push_back({0x00FD, cat({cell_header(1, 2, 0), le32(0)})});
  cells.push_back({0x00FD, cat({cell_header(2, 2, 0), le32(1)})});
  cells.push_back({0x0203, cat({cell_header(2, 2, 0), two})});
  // Two for one cell as the sheet's last records: the later one is what the cell shows.
  cells.push_back({0x00FD, cat({cell_header(3, 2, 0), le32(3)})});
  cells.push_back({0x00FD, cat({cell_header(3, 2, 0), le32(0)})});

  const std::wstring wide = L"\u0416\U0001F600";
  BasicExcelCell narrowCopy, wideCopy;
  Bytes saved;
  {
    BasicExcel book;
    ASSERT_TRUE(load_stream(book, sheet_with(cells, {}, sst)));
    BasicExcelWorksheet& s = *book.GetWorksheet(0);
    ASSERT_EQ(100, s.GetTotalRows());
    const char* hi = s.Cell(0, 0)->GetString();
    const wchar_t* zhe = s.Cell(0, 1)->GetWString();
    ASSERT_STREQ("hi", hi);
    ASSERT_EQ(wide, zhe);
    for (int r = 0; r < 100; ++r) {
      EXPECT_EQ(hi, s.Cell(r, 0)->GetString()) << r;
      EXPECT_EQ(zhe, s.Cell(r, 1)->GetWString()) << r;
      EXPECT_EQ(wide.size(), s.Cell(r, 1)->GetStringLength()) << r;
    }
    EXPECT_EQ("undefined", describe(*s.Cell(0, 2)));
    EXPECT_EQ(5, s.Cell(0, 2)->GetXFormatIdx());
    EXPECT_EQ("text a /1", describe(*s.Cell(0, 3)));
    EXPECT_EQ("text hi /2", describe(*s.Cell(1, 2)));
    EXPECT_EQ("double 2", describe(*s.Cell(2, 2)));
    EXPECT_EQ("text hi /2", describe(*s.Cell(3, 2)));

    s.Cell(0, 0)->SetString("changed");
    s.Cell(0, 1)->SetString("changed");
    EXPECT_STREQ("hi", s.Cell(1, 0)->GetString());
    EXPECT_EQ(wide, s.Cell(1, 1)->GetWString());
    narrowCopy = *s.Cell(50, 0);
    wideCopy = *s.Cell(50, 1);
    saved = stream_of(book);
  }
  EXPECT_EQ("text hi /2", describe(narrowCopy));
  EXPECT_EQ(wide, wideCopy.GetWString());

  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  const BasicExcelWorksheet& s = *back.GetWorksheet(0);
  EXPECT_STREQ("changed", s.Cell(0, 1)->GetString());
  EXPECT_STREQ("hi", s.Cell(99, 0)->GetString());
  EXPECT_EQ(wide, s.Cell(99, 1)->GetWString());
  EXPECT_EQ("text a /1", describe(*s.Cell(0, 3)));
}

}  // namespace

namespace {

// Loaded texts live in shared pages; copies of the cells taken to other threads keep them,
// and the last one to go, whichever thread it is on, gives a page back.
TEST(SharedTexts, LoadedTextsOutliveTheWorkbookOnOtherThreads) {
  constexpr int kRows = 40000;  // texts of several pages
  Bytes stream;
  {
    BasicExcel book;
    book.New(1);
    BasicExcelWorksheet& s = *book.GetWorksheet(0);
    for (int r = 0; r < kRows; ++r) {
      s.Cell(r, 0)->SetString(("row " + std::to_string(r) + std::string(r % 40, 'x')).c_str());
      s.Cell(r, 1)->SetWString((L"\u0416 " + std::to_wstring(r)).c_str());
    }
    stream = stream_of(book);
  }
  std::vector<std::vector<BasicExcelCell>> copies(4);
  {
    BasicExcel book;
    ASSERT_TRUE(load_stream(book, stream));
    const BasicExcelWorksheet& s = *book.GetWorksheet(0);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < 2; ++c) copies[static_cast<std::size_t>(r) % copies.size()].push_back(*s.Cell(r, c));
  }
  std::vector<std::thread> threads;
  std::vector<int> wrong(copies.size());
  for (std::size_t t = 0; t < copies.size(); ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < copies[t].size(); i += 2) {
        const int r = static_cast<int>(t + copies.size() * (i / 2));
        wrong[t] += copies[t][i].GetString() != "row " + std::to_string(r) + std::string(r % 40, 'x');
        wrong[t] += copies[t][i + 1].GetWString() != L"\u0416 " + std::to_wstring(r);
      }
      std::vector<BasicExcelCell>().swap(copies[t]);
    });
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(0, w);
}

}  // namespace

namespace {

// The quick pass over a wide text, four units at a time, finds a zero or a surrogate wherever
// it lies; a text with neither is plain UTF-16.
TEST(SharedTexts, EveryZeroAndSurrogateIsFoundWhereverItLies) {
  for (std::size_t length = 1; length <= 11; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (char16_t odd : {u'\0', char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDFFF)}) {
        std::u16string text(length, u'\u0416');
        text[at] = odd;
        bool zero = true;
        const TextForm form = Utf16FormOf(text, zero);
        EXPECT_EQ(odd == u'\0', zero) << length << " " << at;
        EXPECT_EQ(Utf16FormOf(text), form) << length << " " << at;
        // Near misses are plain.
        text[at] = odd == u'\0' ? u'\x01' : char16_t(odd == 0xD800 ? 0xD7FF : 0xE000);
        EXPECT_EQ(kUtf16Text, Utf16FormOf(text, zero)) << length << " " << at;
        EXPECT_FALSE(zero);
      }
  if (sizeof(wchar_t) == 4) {
    bool zero;
    EXPECT_EQ(kUtf16PairText, Utf16FormOf(u"ab\U0001F600cd", zero));
  }
}

}  // namespace
