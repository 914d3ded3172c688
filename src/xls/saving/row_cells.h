// How both passes of a save see one grid row's cells: straight from the row's run when it
// covers the grid's columns (a full row, the common case), else by lookup, with an empty cell
// wherever nothing is stored.
#pragma once

#include "xls/cells/cell_grid.h"

namespace YExcel {

inline const BasicExcelCell& NoCell() {
  static const BasicExcelCell empty;
  return empty;
}

struct FullRow {
  const BasicExcelCell* cells;
  const BasicExcelCell& operator()(int c) const { return cells[c]; }
};

struct SparseRow {
  const CellGrid::Row* row;
  const BasicExcelCell& operator()(int c) const {
    const BasicExcelCell* cell = row != nullptr ? row->Find(c) : nullptr;
    return cell != nullptr ? *cell : NoCell();
  }
};

// Calls f(at) with an accessor `at(column)` for columns [0, columns) of `row` (null: none).
template <class F>
void WithRowCells(const CellGrid::Row* row, int columns, F&& f) {
  if (row != nullptr && row->first == 0 && row->count >= columns)
    f(FullRow{row->run});
  else
    f(SparseRow{row});
}

}  // namespace YExcel
