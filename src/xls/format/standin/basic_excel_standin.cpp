// TEMPORARY stand-in for the workbook classes; see basic_excel_standin.h.
#if !__has_include("tessel/basic_excel.h")
#include "xls/format/standin/basic_excel_standin.h"

#include <algorithm>

namespace YExcel {

// Returns null outside 65536 rows by 256 columns. The grid grows on demand and stays rectangular,
// and growth can move cells, so a pointer from an earlier call may no longer hold.
BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) {
  if (row < 0 || row > 65535 || column < 0 || column > 255) return nullptr;
  // The first row gives the width for all. On an empty sheet, Cell(2, 3) raises columns from 1 to
  // 4, then creates three rows of four cells.
  std::size_t columns = rows_.empty() ? 1 : rows_[0].size();
  if (static_cast<std::size_t>(column) >= columns) {
    columns = static_cast<std::size_t>(column) + 1;
    for (auto& r : rows_) r.resize(columns);
  }
  if (static_cast<std::size_t>(row) >= rows_.size())
    rows_.resize(static_cast<std::size_t>(row) + 1, std::vector<BasicExcelCell>(columns));
  return &rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Discards the previous globals and sheets; a count below 1 still gives one sheet.
void BasicExcel::New(int count) {
  workbook_ = StandinGlobals{};
  workbook_.fonts_.resize(1);
  workbook_.XFs_.resize(21);
  sheets_.clear();
  for (int i = 0; i < std::max(count, 1); ++i)
    sheets_.push_back(std::make_unique<BasicExcelWorksheet>());
}

BasicExcelWorksheet* BasicExcel::GetWorksheet(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= sheets_.size()) return nullptr;
  return sheets_[static_cast<std::size_t>(position)].get();
}

}  // namespace YExcel
#endif
