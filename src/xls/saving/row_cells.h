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

// Accessors `at(column)` give the cell written at a column, or null for none.
struct FullRow {
  const BasicExcelCell* cells;
  const BasicExcelCell* operator()(int c) const { return cells + c; }
};

// `everyCell`: an empty cell where nothing is stored, else null.
struct SparseRow {
  const CellGrid::Row* row;
  bool everyCell;
  const BasicExcelCell* operator()(int c) const {
    const BasicExcelCell* cell = row != nullptr ? row->Find(c) : nullptr;
    return cell != nullptr || !everyCell ? cell : &NoCell();
  }
};

// Calls f(at) with an accessor for columns [0, columns) of `row` (null: none); the accessor
// reads the caller's view, which outlives the call.
template <class F>
void WithRowCells(const CellGrid::RowView& row, int columns, bool everyCell, F&& f) {
  if (row != nullptr && row->first == 0 && row->count >= columns)
    f(FullRow{row->run});
  else
    f(SparseRow{row != nullptr ? &*row : nullptr, everyCell});
}

}  // namespace YExcel
