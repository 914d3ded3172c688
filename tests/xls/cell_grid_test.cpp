// The cell grid's pages of rows: a page whose rows all have like runs, one after another, is
// kept as one description until a row breaks the pattern. Whatever breaks it, the grid must
// answer exactly as one that kept a descriptor per row from the start, and no cell may move.
// The workbook half loads the same sheet with its rows in order and in reverse (which gives
// every page its descriptors at once) and checks that both answer and save alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "xls/cells/cell_grid.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

// One Cell() call of a scenario.
struct Touch {
  int row, column, columns;
};

// Rows [first, end) filled in order over columns [0, columns), as a load or a loop does.
std::vector<Touch> Rows(int first, int end, int columns) {
  std::vector<Touch> touches;
  for (int r = first; r < end; ++r)
    for (int c = 0; c < columns; ++c) touches.push_back({r, c, columns});
  return touches;
}

std::vector<Touch> operator+(std::vector<Touch> a, const std::vector<Touch>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The grid after `touches`; each cell touched is set to a value of its address, and its
// address is kept in `where`. `reference`: each row's first touch is made first, from the
// last row up, so that no page is ever uniform; every row's run is then as in the other grid.
void Fill(CellGrid& grid, bool dense, std::size_t expect, const std::vector<Touch>& touches,
          bool reference, std::map<std::pair<int, int>, BasicExcelCell*>* where) {
  grid.Reset(dense);
  if (expect != 0) grid.Expect(expect);
  if (reference) {
    std::map<int, Touch> firsts;
    for (const Touch& t : touches) firsts.emplace(t.row, t);
    for (auto it = firsts.rbegin(); it != firsts.rend(); ++it)
      grid.Cell(it->second.row, it->second.column, it->second.columns);
  }
  for (const Touch& t : touches) {
    BasicExcelCell* cell = grid.Cell(t.row, t.column, t.columns);
    ASSERT_NE(nullptr, cell);
    cell->SetInteger(t.row * 1000 + t.column);
    if (where != nullptr) {
      auto [it, fresh] = where->emplace(std::pair{t.row, t.column}, cell);
      ASSERT_EQ(it->second, cell) << "cell (" << t.row << ", " << t.column << ") moved";
    }
  }
  grid.Settle();
}

const BasicExcelCell& NoneCell() {
  static const BasicExcelCell none;
  return none;
}

// Every row and column of `rows` answers in `grid` as in `reference`: the same cells stored,
// the same rows and runs, the same values.
void ExpectAlike(const CellGrid& reference, const CellGrid& grid, int rows) {
  ASSERT_EQ(reference.StoredRows(), grid.StoredRows());
  for (int r = 0; r < rows; ++r) {
    const CellGrid::RowView a = reference.RowAt(r), b = grid.RowAt(r);
    ASSERT_EQ(a == nullptr, b == nullptr) << "row " << r;
    if (a == nullptr) continue;
    ASSERT_EQ(a->first, b->first) << "row " << r;
    ASSERT_EQ(a->count, b->count) << "row " << r;
    ASSERT_EQ(a->end, b->end) << "row " << r;
    for (int c = 0; c < CellGrid::kMaxColumns; ++c) {
      const BasicExcelCell* x = reference.Find(r, c);
      const BasicExcelCell* y = grid.Find(r, c);
      ASSERT_EQ(x == nullptr, y == nullptr) << "(" << r << ", " << c << ")";
      ASSERT_EQ(y, b->Find(c)) << "(" << r << ", " << c << ")";
      ASSERT_EQ(y != nullptr ? y : &NoneCell(), grid.FindOr(r, c, &NoneCell()));
      if (x != nullptr) {
        ASSERT_EQ(x->GetInteger(), y->GetInteger()) << "(" << r << ", " << c << ")";
      }
    }
    std::vector<int> columns;
    grid.ForEachStored(*b, 0, [&](int c, const BasicExcelCell& cell) {
      columns.push_back(c);
      EXPECT_EQ(&cell, grid.Find(r, c));
    });
    std::vector<int> expected;
    reference.ForEachStored(*a, 0, [&](int c, const BasicExcelCell&) { expected.push_back(c); });
    ASSERT_EQ(expected, columns) << "row " << r;
  }
}

TEST(GridPages, RowsThatBreakAUniformPageAnswerAsRowsWithDescriptors) {
  const int W = 5;
  const std::size_t loaded = 600 * W * sizeof(BasicExcelCell);
  struct Case {
    const char* what;
    bool dense;
    std::size_t expect;  // bytes announced, as a load does
    std::vector<Touch> touches;
  } cases[] = {
      {"a loaded sheet, untouched after", true, loaded, Rows(3, 600, W)},
      {"a cell stored past a row's run", true, loaded, Rows(3, 600, W) + std::vector<Touch>{{300, W + 2, W + 3}}},
      {"a chunk far out, then a second in the same row", true, loaded,
       Rows(3, 600, W) + std::vector<Touch>{{400, 200, 201}, {400, 17, 201}}},
      {"a row before a page's first", true, loaded, Rows(3, 600, W) + std::vector<Touch>{{1, 2, W}, {0, 0, W}}},
      {"a row after the last", true, loaded, Rows(3, 600, W) + std::vector<Touch>{{600, 0, W}, {601, 0, W}}},
      {"a row left out, stored later", true, loaded,
       Rows(3, 100, W) + Rows(101, 600, W) + std::vector<Touch>{{100, 4, W}}},
      {"a row whose run starts later", true, loaded,
       Rows(3, 50, W) + std::vector<Touch>{{50, 2, W}, {50, 4, W}} + Rows(51, 600, W)},
      {"a wider row in a page", true, loaded, Rows(3, 50, W) + Rows(50, 51, W + 1) + Rows(51, 80, W)},
      {"a page's last row and the next page's first", true, loaded, Rows(250, 262, W)},
      {"sheets filled by hand over blocks that double", false, 0, Rows(0, 3000, W)},
      {"by hand from column 20", false, 0,
       [] {
         std::vector<Touch> t;
         for (int r = 0; r < 700; ++r) t.push_back({r, 20, 40});
         return t;
       }()},
      {"by hand, then far columns", false, 0,
       Rows(0, 520, W) + std::vector<Touch>{{10, 255, 256}, {511, 100, 256}, {700, 0, 256}}},
      {"the last row of the format", false, 0, Rows(65530, 65536, W) + std::vector<Touch>{{65535, 255, 256}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellGrid grid, reference;
    std::map<std::pair<int, int>, BasicExcelCell*> where;
    Fill(grid, c.dense, c.expect, c.touches, false, &where);
    Fill(reference, c.dense, c.expect, c.touches, true, nullptr);
    const int rows = grid.StoredRows();
    ExpectAlike(reference, grid, rows);
    for (const auto& [at, cell] : where) {
      ASSERT_EQ(cell, grid.Find(at.first, at.second));
      ASSERT_EQ(cell, grid.Cell(at.first, at.second, CellGrid::kMaxColumns));
      ASSERT_EQ(at.first * 1000 + at.second, cell->GetInteger());
    }
    // A copy answers alike from cells of its own, and is filled further as the original.
    CellGrid copy(grid);
    ExpectAlike(reference, copy, rows);
    for (const auto& [at, cell] : where) ASSERT_NE(cell, copy.Find(at.first, at.second));
    const int next = std::min(rows, CellGrid::kMaxRows - 1);
    for (CellGrid* g : {&copy, &grid, &reference}) {
      g->Cell(next, 0, W)->SetInteger(-1);
      g->Cell(2, 1, W)->SetInteger(-2);
      g->Cell(rows - 1, 250, 251)->SetInteger(-3);
    }
    ExpectAlike(reference, copy, next + 1);
    ExpectAlike(reference, grid, next + 1);
    for (const auto& [at, cell] : where) ASSERT_EQ(cell, grid.Find(at.first, at.second));
  }
}

// ---- Loaded workbooks -------------------------------------------------------------------

// A sheet of `rows` x 3 cells from row 2 on (numbers, texts, RK numbers), its cell records in
// row order or from the last row up.
Bytes DenseSheet(int rows, bool reversed) {
  StreamBuilder s;
  s.bof(0x0005)
      .xfs(64)
      .record(0x00FC, cat({le32(2), le32(2), le16(2), Bytes{0, 'h', 'i'}, le16(1), Bytes{1},
                           le16(0x0416)}))
      .record(0x0085, cat({le32(0), Bytes{0, 0, 1, 0, 'S'}}))
      .eof();
  s.bof(0x0010).record(0x0200, cat({le32(2), le32(static_cast<std::uint32_t>(rows)), le16(0),
                                     le16(3), le16(0)}));
  for (int k = 2; k < rows; ++k) {
    const auto r = static_cast<std::uint16_t>(reversed ? rows + 1 - k : k);
    s.record(0x0203, cat({le16(r), le16(0), le16(20), Bytes{0, 0, 0, 0, 0, 0, 0x04, 0x40}}));
    s.record(0x00FD, cat({le16(r), le16(1), le16(21), le32(r % 2)}));
    s.record(0x027E, cat({le16(r), le16(2), le16(22), le32((static_cast<std::uint32_t>(r) << 2) | 2)}));
  }
  s.record(0x00D7, le32(0));
  s.eof();
  return s.bytes;
}

std::string Printed(const BasicExcelWorksheet& sheet) {
  std::ostringstream out;
  sheet.Print(out, ',', '"');
  return out.str();
}

TEST(GridPages, LoadedSheetsChangingShapeAnswerAndSaveAsSheetsWithRowDescriptors) {
  const int rows = 700;
  BasicExcel uniform, reference;
  ASSERT_TRUE(load_stream(uniform, DenseSheet(rows, false)));
  ASSERT_TRUE(load_stream(reference, DenseSheet(rows, true)));
  BasicExcelWorksheet& sheet = *uniform.GetWorksheet(0);
  ASSERT_EQ(rows, sheet.GetTotalRows());
  ASSERT_EQ(3, sheet.GetTotalCols());
  EXPECT_STREQ("hi", sheet.Cell(4, 1)->GetString());
  EXPECT_STREQ(L"\u0416", sheet.Cell(3, 1)->GetWString());

  // Cells held from before every change: RK numbers of their row.
  std::vector<std::pair<int, BasicExcelCell*>> held;
  for (int r : {2, 255, 256, 300, 511, 699}) held.push_back({r, sheet.Cell(r, 2)});

  struct Step {
    const char* what;
    std::function<void(BasicExcelWorksheet&)> change;
  } steps[] = {
      {"nothing yet", [](BasicExcelWorksheet&) {}},
      {"a cell past a row's run", [](BasicExcelWorksheet& s) { s.Cell(300, 4)->SetString("past"); }},
      {"a row before the first", [](BasicExcelWorksheet& s) { s.Cell(0, 1)->SetInteger(5); }},
      {"a row after the last", [](BasicExcelWorksheet& s) { s.Cell(rows, 0)->SetDouble(0.25); }},
      {"chunks far out", [](BasicExcelWorksheet& s) {
         s.Cell(520, 200)->SetWString(L"far");
         s.Cell(520, 37)->SetXFormatIdx(23);
       }},
      {"cells erased", [](BasicExcelWorksheet& s) {
         s.EraseCell(256, 1);
         s.EraseCell(600, 0);
       }},
      {"an area merged", [](BasicExcelWorksheet& s) { s.MergeCells(100, 0, 2, 3); }},
      {"a format on a loaded cell", [](BasicExcelWorksheet& s) { s.Cell(650, 2)->SetXFormatIdx(30); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(sheet);
    step.change(*reference.GetWorksheet(0));
    EXPECT_EQ(Printed(*reference.GetWorksheet(0)), Printed(sheet));
    const Bytes saved = stream_of(uniform);
    ASSERT_EQ(stream_of(reference), saved);
    // A copy of the workbook, and a copy of the sheet, save alike too.
    BasicExcel copy(uniform);
    ASSERT_EQ(saved, stream_of(copy));
    BasicExcelWorksheet sheetCopy(sheet);
    EXPECT_EQ(Printed(sheet), Printed(sheetCopy));
    for (const auto& [r, cell] : held) {
      ASSERT_EQ(cell, sheet.Cell(r, 2));
      ASSERT_EQ(r, cell->GetInteger());
    }
  }
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream_of(uniform)));
  EXPECT_EQ(Printed(sheet), Printed(*back.GetWorksheet(0)));
  EXPECT_STREQ("past", back.GetWorksheet(0)->Cell(300, 4)->GetString());
  EXPECT_STREQ(L"far", back.GetWorksheet(0)->Cell(520, 200)->GetWString());
  EXPECT_EQ(2, back.GetWorksheet(0)->Cell(100, 0)->GetMergedRows());
}

}  // namespace
