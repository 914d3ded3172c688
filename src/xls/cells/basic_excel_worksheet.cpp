// BasicExcelWorksheet: a sheet's grid of cells, its column widths, merged areas and text dump.
// Its cells are filled from the records by the sheet loader (sheet_loader.cpp).
#include <tessel/basic_excel.h>

#include <algorithm>
#include <charconv>
#include <locale>
#include <ostream>
#include <sstream>

#include "xls/cells/cell_grid.h"
#include "xls/records/record.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

// What the const Cell gives for an address of the grid where nothing is stored.
const BasicExcelCell kEmptyCell;

bool InFormat(int row, int column) {
  return static_cast<unsigned>(row) < static_cast<unsigned>(CellGrid::kMaxRows) &&
         static_cast<unsigned>(column) < static_cast<unsigned>(CellGrid::kMaxColumns);
}

}  // namespace

BasicExcelWorksheet::BasicExcelWorksheet(BasicExcel* owner, int index)
    : owner_(owner != nullptr ? WorkbookInternals::Link(*owner) : nullptr),
      index_(index),
      grid_(std::make_unique<CellGrid>()) {
  UpdateCells();
}

BasicExcel* BasicExcelWorksheet::Owner() const { return owner_ ? owner_->book : nullptr; }

BasicExcelWorksheet::BasicExcelWorksheet(const BasicExcelWorksheet& other)
    : owner_(other.owner_),
      index_(other.index_),
      rows_(other.rows_),
      columns_(other.columns_),
      grid_(other.grid_ ? std::make_unique<CellGrid>(*other.grid_) : nullptr),
      colInfos_(other.colInfos_) {}

// The cells move with the grid they live in.
BasicExcelWorksheet::BasicExcelWorksheet(BasicExcelWorksheet&& other) noexcept
    : owner_(other.owner_),
      index_(other.index_),
      rows_(other.rows_),
      columns_(other.columns_),
      grid_(std::move(other.grid_)),
      colInfos_(std::move(other.colInfos_)) {
  other.rows_ = other.columns_ = 0;
}

BasicExcelWorksheet& BasicExcelWorksheet::operator=(const BasicExcelWorksheet& other) {
  if (this != &other) {
    BasicExcelWorksheet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

BasicExcelWorksheet& BasicExcelWorksheet::operator=(BasicExcelWorksheet&& other) noexcept {
  if (this != &other) {
    grid_ = std::move(other.grid_);
    owner_ = other.owner_;
    index_ = other.index_;
    rows_ = other.rows_;
    columns_ = other.columns_;
    colInfos_ = std::move(other.colInfos_);
    other.rows_ = other.columns_ = 0;
  }
  return *this;
}

BasicExcelWorksheet::~BasicExcelWorksheet() = default;

BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) {
  if (!InFormat(row, column)) return nullptr;
  // A moved-from sheet in use again starts from nothing.
  if (!grid_) grid_ = std::make_unique<CellGrid>();
  if (column >= columns_) columns_ = column + 1;
  if (row >= rows_) rows_ = row + 1;
  return grid_->Cell(row, column, columns_);
}

const BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) const {
  if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows_) ||
      static_cast<unsigned>(column) >= static_cast<unsigned>(columns_))
    return nullptr;
  return grid_->FindOr(row, column, &kEmptyCell);
}

bool BasicExcelWorksheet::EraseCell(int row, int column) {
  if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows_) ||
      static_cast<unsigned>(column) >= static_cast<unsigned>(columns_))
    return false;
  if (BasicExcelCell* cell = grid_->Find(row, column)) cell->EraseContents();
  return true;
}

// The entry that covers the column: a width set for it, or a range read from a file.
unsigned short BasicExcelWorksheet::GetColWidth(int column) {
  for (const auto& c : colInfos_.colinfo)
    if (c.firstColumn <= column && column <= c.lastColumn) return c.columnWidth;
  return 0;
}

// One entry per column set: a second width for a column replaces the first, and a range read
// from a file that covers the column is split around it, so that the entries stay apart and
// in column order as the file format wants them. Columns outside 0-255 are refused.
void BasicExcelWorksheet::SetColWidth(int column, unsigned short width) {
  if (column < 0 || column >= CellGrid::kMaxColumns) return;
  auto& list = colInfos_.colinfo;
  records::ColInfo info;
  info.firstColumn = info.lastColumn = static_cast<std::uint16_t>(column);
  info.columnWidth = width;
  info.xfIndex = 0;
  info.options = 0;
  info.reserved = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    records::ColInfo& entry = list[i];
    if (entry.firstColumn > column || column > entry.lastColumn) continue;
    if (entry.firstColumn == column && entry.lastColumn == column) {
      entry.columnWidth = width;
      return;
    }
    // The range keeps its other columns, before and after this one.
    records::ColInfo before = entry, after = entry;
    before.lastColumn = static_cast<std::uint16_t>(column - 1);
    after.firstColumn = static_cast<std::uint16_t>(column + 1);
    std::vector<records::ColInfo> pieces;
    if (entry.firstColumn < column) pieces.push_back(before);
    pieces.push_back(info);
    if (column < entry.lastColumn) pieces.push_back(after);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
    return;
  }
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const records::ColInfo& e) { return e.firstColumn > column; });
  list.insert(at, info);
}

namespace {

// Rows and columns [first, last] of the area a corner cell starts, clipped to the format.
struct Area {
  int firstRow, lastRow, firstColumn, lastColumn;
  bool Overlaps(const Area& o) const {
    return firstRow <= o.lastRow && o.firstRow <= lastRow && firstColumn <= o.lastColumn &&
           o.firstColumn <= lastColumn;
  }
};

Area AreaOf(int row, int column, int rows, int columns) {
  return {row, std::min(row + std::max(rows, 1) - 1, CellGrid::kMaxRows - 1), column,
          std::min(column + std::max(columns, 1) - 1, CellGrid::kMaxColumns - 1)};
}

}  // namespace

// An area that overlaps one already merged is refused (the file format cannot hold both);
// merging a corner again replaces its area. The check walks the stored cells of the rows
// above the new area's end.
void BasicExcelWorksheet::MergeCells(int row, int column, unsigned short rows,
                                     unsigned short columns) {
  if (row < 0 || column < 0 || row >= CellGrid::kMaxRows || column >= CellGrid::kMaxColumns)
    return;
  const Area wanted = AreaOf(row, column, rows, columns);
  if (grid_ && (rows > 1 || columns > 1)) {
    const int lastRow = std::min(wanted.lastRow, grid_->StoredRows() - 1);
    for (int r = 0; r <= lastRow; ++r) {
      const CellGrid::RowView stored = grid_->RowAt(r);
      if (stored == nullptr) continue;
      bool clash = false;
      grid_->ForEachStored(*stored, 0, [&](int c, const BasicExcelCell& cell) {
        if (clash || (r == row && c == column)) return;
        if (cell.GetMergedRows() <= 1 && cell.GetMergedColumns() <= 1) return;
        clash = AreaOf(r, c, cell.GetMergedRows(), cell.GetMergedColumns()).Overlaps(wanted);
      });
      if (clash) return;
    }
  }
  BasicExcelCell* cell = Cell(row, column);
  if (cell == nullptr) return;
  cell->SetMergedRows(rows);
  cell->SetMergedColumns(columns);
}

bool BasicExcelWorksheet::Rename(const char* name) {
  BasicExcel* book = Owner();
  return book != nullptr && book->RenameSheet(index_, name);
}
bool BasicExcelWorksheet::Rename(const wchar_t* name) {
  BasicExcel* book = Owner();
  return book != nullptr && book->RenameSheet(index_, name);
}
bool BasicExcelWorksheet::Rename(std::u8string_view name) {
  BasicExcel* book = Owner();
  return book != nullptr && book->RenameWorksheet(index_, name);
}
bool BasicExcelWorksheet::GetSheetName(char* buffer) {
  BasicExcel* book = Owner();
  return book != nullptr && book->GetSheetName(index_, buffer);
}
bool BasicExcelWorksheet::GetSheetName(wchar_t* buffer) {
  BasicExcel* book = Owner();
  return book != nullptr && book->GetSheetName(index_, buffer);
}
char* BasicExcelWorksheet::GetAnsiSheetName() {
  BasicExcel* book = Owner();
  return book != nullptr ? book->GetAnsiSheetName(index_) : nullptr;
}
wchar_t* BasicExcelWorksheet::GetUnicodeSheetName() {
  BasicExcel* book = Owner();
  return book != nullptr ? book->GetUnicodeSheetName(index_) : nullptr;
}

void BasicExcelWorksheet::Print(std::ostream& os, char separator, char quote) const {
  const int rows = rows_, columns = columns_;
  if (rows < 1) return;
  os.precision(15);
  // A stream with the default flags and the classic locale writes numbers exactly as
  // to_chars does; rows are then put together in a buffer and written at once.
  const bool plain = (os.flags() & ~(std::ios::skipws | std::ios::dec)) == 0 && os.width() == 0 &&
                     os.getloc() == std::locale::classic();
  std::string line;
  char number[64];
  for (int r = 0; r < rows; ++r) {
    const CellGrid::RowView row = grid_->RowAt(r);
    line.clear();
    for (int c = 0; c < columns; ++c) {
      const BasicExcelCell* cell = row != nullptr ? row->Find(c) : nullptr;
      switch (cell != nullptr ? cell->Type() : BasicExcelCell::UNDEFINED) {
        case BasicExcelCell::INT:
        case BasicExcelCell::DOUBLE: {
          if (plain) {
            auto done = cell->Type() == BasicExcelCell::INT
                            ? std::to_chars(number, number + sizeof number, cell->GetInteger())
                            : std::to_chars(number, number + sizeof number, cell->GetDouble(),
                                            std::chars_format::general, 15);
            line.append(number, done.ptr);
          } else {
            std::ostringstream text;
            text.copyfmt(os);
            if (cell->Type() == BasicExcelCell::INT)
              text << cell->GetInteger();
            else
              text << cell->GetDouble();
            line += text.str();
          }
          break;
        }
        case BasicExcelCell::STRING: {
          const char* text = cell->GetString();
          if (quote != '\0') {
            line += quote;
            for (const char* p = text; *p != '\0'; ++p) {
              if (*p == quote) line += quote;
              line += *p;
            }
            line += quote;
          } else {
            line += text;
          }
          break;
        }
        default: break;
      }
      if (c + 1 < columns) line += separator;
    }
    line += '\n';
    os.write(line.data(), static_cast<std::streamsize>(line.size()));
    os.flush();
  }
}

}  // namespace YExcel
