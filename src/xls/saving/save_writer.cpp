// The second pass of a save: the stream, written a row block at a time from the cells, and
// the row-block builder that both passes share; and the sinks the stream goes into.
#include "xls/saving/save_plan.h"

#include <algorithm>

#include "xls/cells/cell_grid.h"
#include "xls/cells/cell_text.h"
#include "xls/records/cell_layouts.h"
#include "xls/records/record.h"
#include "xls/records/rk.h"
#include "xls/records/stream.h"
#include "xls/saving/block_encoder.h"
#include "xls/saving/byte_sink.h"
#include "xls/saving/row_cells.h"
#include "xls/workbook_internals.h"

namespace YExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

namespace {

// The cell's XF index as written: one that names no XF record of the workbook (a format of
// another workbook, one resolved before a Load) becomes 0, so that no reader meets an index
// past the table. `xfLimit` is the number of indices that may be written (XfLimit).
std::uint16_t XfOf(const BasicExcelCell& cell, std::uint32_t xfLimit) {
  const auto xf = static_cast<std::uint32_t>(cell.GetXFormatIdx());
  return xf < xfLimit ? static_cast<std::uint16_t>(xf) : 0;
}

// The XF indices that name a record of the workbook and fit the records' 16 bits.
std::uint32_t XfLimit(std::size_t xfCount) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(xfCount, 0x10000));
}

template <class Fields>
Fields Place(int row, int column, const BasicExcelCell& cell, std::uint32_t xfLimit) {
  Fields f;
  f.rowIndex = static_cast<std::uint16_t>(row);
  f.colIndex = static_cast<std::uint16_t>(column);
  f.xfIndex = XfOf(cell, xfLimit);
  return f;
}

// The records of grid cells [0, columns) of row r; `cellAt(c)` gives each cell. The RK form of
// each number cell is what the plan found (SaveForm), kNoRK for every other cell.
template <class At>
void EmitCells(int r, int columns, const At cellAt, std::uint32_t xfLimit, TextCursor& texts,
               BlockEncoder& block) {
  for (int c = 0; c < columns;) {
    const BasicExcelCell* stored = cellAt(c);
    if (stored == nullptr) {
      ++c;
      continue;
    }
    const BasicExcelCell& cell = *stored;
    const unsigned char kind = CellAccess::SaveForm(cell);
    if (kind != kNoRK) {
      // A run of cells of one kind that fit in RK form.
      int runEnd = c + 1;
      for (; runEnd < columns; ++runEnd) {
        const BasicExcelCell* x = cellAt(runEnd);
        if (x == nullptr || CellAccess::SaveForm(*x) != kind) break;
      }
      const int first = c;
      if (runEnd - c >= 2) {
        if (kind == kRKInteger)
          block.MulRK(r, c, runEnd - c, [&](int i, std::uint8_t* out) {
            const BasicExcelCell& x = *cellAt(first + i);
            put16(out, XfOf(x, xfLimit));
            put32(out + 2, EncodeRKInteger(CellAccess::Int(x)));
          });
        else
          block.MulRK(r, c, runEnd - c, [&](int i, std::uint8_t* out) {
            const BasicExcelCell& x = *cellAt(first + i);
            put16(out, XfOf(x, xfLimit));
            put32(out + 2, EncodeRKDouble(CellAccess::Double(x)));
          });
      } else {
        auto rk = Place<layout::ValueCell<std::uint32_t>>(r, c, cell, xfLimit);
        rk.value = kind == kRKInteger ? EncodeRKInteger(CellAccess::Int(cell))
                                      : EncodeRKDouble(CellAccess::Double(cell));
        block.Fixed<layout::RK>(r, rk);
      }
      c = runEnd;
      continue;
    }
    const int type = CellAccess::Type(cell);
    // Booleans (integer cells) and errors (undefined ones) go back as BOOLERR records.
    std::uint8_t value, error;
    if ((type == BasicExcelCell::INT || type == BasicExcelCell::UNDEFINED) &&
        CellAccess::BoolErr(cell, value, error)) {
      auto boolErr = Place<layout::BoolErrCell>(r, c, cell, xfLimit);
      boolErr.value = value;
      boolErr.error = error;
      block.Fixed<layout::BoolErr>(r, boolErr);
      ++c;
      continue;
    }
    switch (type) {
      case BasicExcelCell::INT:
      case BasicExcelCell::DOUBLE: {
        auto number = Place<layout::ValueCell<double>>(r, c, cell, xfLimit);
        number.value = type == BasicExcelCell::INT ? static_cast<double>(CellAccess::Int(cell))
                                                   : CellAccess::Double(cell);
        block.Fixed<layout::Number>(r, number);
        break;
      }
      case BasicExcelCell::STRING:
      case BasicExcelCell::WSTRING: {
        auto label = Place<layout::LabelSSTCell>(r, c, cell, xfLimit);
        label.sstIndex = texts.Next();
        block.Fixed<layout::LabelSST>(r, label);
        break;
      }
      case BasicExcelCell::FORMULA: {
        // A fresh record each time: a formula without data is written with no tokens.
        CellBlock formula;
        formula.SetType(code::FORMULA);
        CellAccess::GetFormula(cell, &formula);
        auto* f = formula.As<records::Formula>();
        f->rowIndex = static_cast<std::uint16_t>(r);
        f->colIndex = static_cast<std::uint16_t>(c);
        f->xfIndex = XfOf(cell, xfLimit);
        block.Variable(r, *f);
        break;
      }
      default:
        block.Fixed<layout::Blank>(r, Place<layout::CellFields>(r, c, cell, xfLimit));
        break;
    }
    ++c;
  }
}

// Whether a row stores a cell among the grid's columns.
bool StoresInGrid(const CellGrid::RowView& row, int columns) {
  if (row == nullptr) return false;
  for (int c = 0; c < columns && c < row->end; ++c)
    if (row->Find(c) != nullptr) return true;
  return false;
}

}  // namespace

void BuildRowBlock(const SavePlan::Sheet& sheet, int first, TextCursor& texts,
                   BlockEncoder& block) {
  block.Clear();
  const CellGrid* grid = sheet.grid;
  const int R = sheet.rows, C = sheet.columns;
  const std::uint32_t xfLimit = XfLimit(sheet.xfCount);
  const int end = std::min(first + kRowsPerBlock, sheet.rowsOut);
  auto rowAt = [&](int r) { return grid != nullptr ? grid->RowAt(r) : CellGrid::RowView(); };

  // The ROW records come first; each row's range of style-only cells past the grid is kept
  // for the cells that follow.
  int firstStyled[kRowsPerBlock], lastStyled[kRowsPerBlock];
  records::Row rowRecord;
  for (int r = first; r < end; ++r) {
    const bool inGrid = r < R;
    const CellGrid::RowView row = rowAt(r);
    int& lo = firstStyled[r - first];
    int& hi = lastStyled[r - first];
    lo = hi = -1;
    const int from = inGrid ? C : 0;
    if (row != nullptr && row->end > from)
      grid->ForEachStored(*row, from, [&](int c, const BasicExcelCell& cell) {
        if (StyleOnly(cell)) {
          if (lo < 0) lo = c;
          hi = c;
        }
      });
    if (!inGrid && lo < 0) continue;
    if (inGrid && !sheet.everyCell && lo < 0 && !StoresInGrid(row, C)) continue;
    rowRecord.rowIndex = static_cast<std::uint16_t>(r);
    rowRecord.firstCell = static_cast<std::uint16_t>(inGrid ? 0 : lo);
    rowRecord.lastCellPlus1 = static_cast<std::uint16_t>(std::max(inGrid ? C : 0, hi + 1));
    block.Row(rowRecord);
  }

  for (int r = first; r < end; ++r) {
    const bool inGrid = r < R;
    const int lo = firstStyled[r - first], hi = lastStyled[r - first];
    if (!inGrid && lo < 0) continue;
    const CellGrid::RowView row = rowAt(r);
    if (inGrid && !sheet.everyCell && lo < 0 && !StoresInGrid(row, C)) continue;
    const int columns = inGrid ? C : 0;
    WithRowCells(row, columns, sheet.everyCell, [&](auto cellAt) {
      EmitCells(r, columns, cellAt, xfLimit, texts, block);
    });
    if (lo >= 0)
      for (int c = lo; c <= hi; ++c) {
        const BasicExcelCell* cell = row->Find(c);
        if (cell != nullptr && StyleOnly(*cell))
          block.Fixed<layout::Blank>(r, Place<layout::CellFields>(r, c, *cell, xfLimit));
      }
  }
}

bool WriteSave(BasicExcel& book, const SavePlan& plan, ByteSink& sink) {
  Workbook& globals = book.workbook_;
  std::vector<std::uint8_t> piece;
  auto put = [&](std::uint64_t size, auto&& write) {
    piece.resize(static_cast<std::size_t>(size));
    return write(piece.data()) == size && sink.Put(piece.data(), piece.size());
  };
  if (WriteGlobals(globals, sink) != plan.globalsSize) return false;
  TextCursor texts{plan.texts};
  BlockEncoder block(false);
  for (std::size_t s = 0; s < book.worksheets_.size(); ++s) {
    Worksheet& sheet = book.worksheets_[s];
    const SavePlan::Sheet& layout = plan.sheets[s];
    if (!put(sheet.HeadSize(), [&](std::uint8_t* out) { return sheet.WriteHead(out); }))
      return false;
    std::size_t k = 0;
    for (int first = 0; first < layout.rowsOut; first += kRowsPerBlock) {
      BuildRowBlock(layout, first, texts, block);
      if (block.Empty()) continue;
      // The block must come out as the plan measured it.
      if (k >= layout.blocks.size() || block.BodySize() != layout.blocks[k].first ||
          !block.Write(sink))
        return false;
      ++k;
    }
    if (k != layout.blocks.size() ||
        !put(sheet.TailSize(), [&](std::uint8_t* out) { return sheet.WriteTail(out); }))
      return false;
  }
  return texts.ok && texts.next == plan.texts.size();
}

// ---- Sinks --------------------------------------------------------------------------------

bool VectorSink::Begin(std::uint64_t size) {
  out_.clear();
  out_.reserve(static_cast<std::size_t>(size));
  return true;
}

bool VectorSink::Put(const std::uint8_t* data, std::size_t size) {
  out_.insert(out_.end(), data, data + size);
  return true;
}

}  // namespace YExcel
