// BasicExcelWorksheet: a sheet's grid of cells, filled from its records, its column widths,
// merged areas and text dump.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <ostream>

#include "platform/text.h"
#include "xls/record.h"

namespace YExcel {
namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

}  // namespace

BasicExcelWorksheet::BasicExcelWorksheet(BasicExcel* owner, int index)
    : owner_(owner), index_(index) {
  UpdateCells();
}

BasicExcelWorksheet::BasicExcelWorksheet(const BasicExcelWorksheet& other) = default;
BasicExcelWorksheet::BasicExcelWorksheet(BasicExcelWorksheet&& other) noexcept = default;
BasicExcelWorksheet& BasicExcelWorksheet::operator=(const BasicExcelWorksheet& other) = default;
BasicExcelWorksheet& BasicExcelWorksheet::operator=(BasicExcelWorksheet&& other) noexcept =
    default;
BasicExcelWorksheet::~BasicExcelWorksheet() = default;

BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) {
  if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) return nullptr;
  if (column >= columns_) {
    columns_ = column + 1;
    for (auto& r : cells_)
      if (static_cast<int>(r.size()) < columns_) r.resize(columns_);
  }
  if (row >= rows_) {
    rows_ = row + 1;
    cells_.resize(rows_, std::vector<BasicExcelCell>(columns_));
  }
  return &cells_[row][column];
}

const BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) const {
  if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
  return &cells_[row][column];
}

bool BasicExcelWorksheet::EraseCell(int row, int column) {
  if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return false;
  cells_[row][column].EraseContents();
  return true;
}

unsigned short BasicExcelWorksheet::GetColWidth(int column) {
  for (const auto& c : colInfos_.colinfo)
    if (c.firstColumn == column) return c.columnWidth;
  return 0;
}

void BasicExcelWorksheet::SetColWidth(int column, unsigned short width) {
  records::ColInfo info;
  info.firstColumn = info.lastColumn = static_cast<std::uint16_t>(column);
  info.columnWidth = width;
  info.xfIndex = 0;
  info.options = 0;
  info.reserved = 0;
  colInfos_.colinfo.push_back(info);
}

void BasicExcelWorksheet::MergeCells(int row, int column, unsigned short rows,
                                     unsigned short columns) {
  BasicExcelCell* cell = Cell(row, column);
  if (cell == nullptr) return;
  cell->SetMergedRows(rows);
  cell->SetMergedColumns(columns);
}

bool BasicExcelWorksheet::Rename(const char* name) { return owner_->RenameSheet(index_, name); }
bool BasicExcelWorksheet::Rename(const wchar_t* name) { return owner_->RenameSheet(index_, name); }
bool BasicExcelWorksheet::GetSheetName(char* buffer) {
  return owner_->GetSheetName(index_, buffer);
}
bool BasicExcelWorksheet::GetSheetName(wchar_t* buffer) {
  return owner_->GetSheetName(index_, buffer);
}
char* BasicExcelWorksheet::GetAnsiSheetName() { return owner_->GetAnsiSheetName(index_); }
wchar_t* BasicExcelWorksheet::GetUnicodeSheetName() {
  return owner_->GetUnicodeSheetName(index_);
}

void BasicExcelWorksheet::Print(std::ostream& os, char separator, char quote) const {
  if (rows_ < 1) return;
  os.precision(15);
  for (int r = 0; r < rows_; ++r) {
    const auto& row = cells_[r];
    for (int c = 0; c < columns_; ++c) {
      const BasicExcelCell& cell = row[c];
      switch (cell.Type()) {
        case BasicExcelCell::INT: os << cell.GetInteger(); break;
        case BasicExcelCell::DOUBLE: os << cell.GetDouble(); break;
        case BasicExcelCell::STRING: {
          const char* text = cell.GetString();
          if (quote != '\0') {
            os << quote;
            for (const char* p = text; *p != '\0'; ++p) {
              if (*p == quote) os << quote;
              os << *p;
            }
            os << quote;
          } else {
            os << text;
          }
          break;
        }
        default: break;
      }
      if (c + 1 < columns_) os << separator;
    }
    os << '\n';
    os.flush();
  }
}

void BasicExcelWorksheet::UpdateCells() {
  Worksheet& sheet = owner_->worksheets_[index_];
  const auto& sst = owner_->workbook_.sst_;
  int maxRow = -1, maxColumn = -1;
  for (auto& block : sheet.cellTable_.rowBlocks_) {
    for (auto& handle : block.cellBlocks_) {
      int row = -1, column = -1;
      switch (handle.Type()) {
        case code::NUMBER: case code::BOOLERR: case code::RK: case code::LABELSST: {
          auto* r = handle.As<records::CellRecord>();
          row = r->rowIndex;
          column = r->colIndex;
          break;
        }
        case code::FORMULA: {
          auto* r = handle.As<records::Formula>();
          row = r->rowIndex;
          column = r->colIndex;
          break;
        }
        case code::MULRK: {
          auto* r = handle.As<records::MulRK>();
          row = r->rowIndex;
          column = r->lastColumn;
          break;
        }
        default: break;
      }
      maxRow = std::max(maxRow, row);
      maxColumn = std::max(maxColumn, column);
    }
  }
  // Records may name columns past 255; the grid holds 256.
  maxColumn = std::min(maxColumn, kMaxColumns - 1);
  rows_ = maxRow < 0 ? 1 : maxRow + 1;
  columns_ = maxColumn < 0 ? 1 : maxColumn + 1;
  cells_.assign(rows_, std::vector<BasicExcelCell>(columns_));

  auto inGrid = [&](int row, int column) { return row < rows_ && column < columns_; };
  for (auto& block : sheet.cellTable_.rowBlocks_) {
    for (auto& handle : block.cellBlocks_) {
      switch (handle.Type()) {
        case code::NUMBER: {
          auto* r = handle.As<records::Number>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          BasicExcelCell& cell = cells_[r->rowIndex][r->colIndex];
          cell.SetDouble(r->value);
          cell.SetXFormatIdx(r->xfIndex);
          break;
        }
        case code::BOOLERR: {
          auto* r = handle.As<records::BoolErr>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          BasicExcelCell& cell = cells_[r->rowIndex][r->colIndex];
          if (r->error == 0) cell.SetInteger(r->value);
          cell.SetXFormatIdx(r->xfIndex);
          break;
        }
        case code::RK: {
          auto* r = handle.As<records::RK>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          BasicExcelCell& cell = cells_[r->rowIndex][r->colIndex];
          cell.SetRKValue(static_cast<int>(r->value));
          cell.SetXFormatIdx(r->xfIndex);
          break;
        }
        case code::MULRK: {
          auto* r = handle.As<records::MulRK>();
          if (!inGrid(r->rowIndex, r->firstColumn)) break;
          auto& row = cells_[r->rowIndex];
          for (std::size_t i = 0; i < r->entries.size(); ++i) {
            const std::size_t column = r->firstColumn + i;
            if (column >= row.size()) break;
            row[column].SetRKValue(static_cast<int>(r->entries[i].value));
            row[column].SetXFormatIdx(r->entries[i].xfIndex);
          }
          break;
        }
        case code::MULBLANK: {
          auto* r = handle.As<records::MulBlank>();
          if (!inGrid(r->rowIndex, r->firstColumn)) break;
          auto& row = cells_[r->rowIndex];
          // Blank cells past the last column lengthen only their own row (within the grid's
          // 256 columns); the column count stays.
          std::size_t end = std::min<std::size_t>(r->firstColumn + r->xfIndices.size(),
                                                  kMaxColumns);
          if (row.size() < end) row.resize(end);
          for (std::size_t column = r->firstColumn; column < end; ++column)
            row[column].SetXFormatIdx(r->xfIndices[column - r->firstColumn]);
          break;
        }
        case code::LABELSST: {
          auto* r = handle.As<records::LabelSST>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          BasicExcelCell& cell = cells_[r->rowIndex][r->colIndex];
          if (r->sstIndex < sst.StringCount()) {
            if (sst.IsWide(r->sstIndex)) {
              std::wstring text = tessel::platform::from_utf16(sst.Units(r->sstIndex));
              cell.SetWString(text.c_str());
            } else {
              std::string text(sst.Narrow(r->sstIndex));
              cell.SetString(text.c_str());
            }
          }
          cell.SetXFormatIdx(r->xfIndex);
          break;
        }
        case code::FORMULA: {
          auto* r = handle.As<records::Formula>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          BasicExcelCell& cell = cells_[r->rowIndex][r->colIndex];
          cell.SetFormula(*r);
          cell.SetXFormatIdx(r->xfIndex);
          break;
        }
        case code::BLANK: {
          auto* r = handle.As<records::Blank>();
          if (!inGrid(r->rowIndex, r->colIndex)) break;
          cells_[r->rowIndex][r->colIndex].SetXFormatIdx(r->xfIndex);
          break;
        }
        default: break;
      }
    }
  }

  for (const auto& area : sheet.mergedCells_) {
    if (area.firstRow >= rows_ || area.lastRow < area.firstRow ||
        area.lastColumn < area.firstColumn)
      continue;
    auto& row = cells_[area.firstRow];
    if (area.firstColumn >= row.size()) continue;
    row[area.firstColumn].SetMergedRows(
        static_cast<unsigned short>(area.lastRow - area.firstRow + 1));
    row[area.firstColumn].SetMergedColumns(
        static_cast<unsigned short>(area.lastColumn - area.firstColumn + 1));
  }
}

}  // namespace YExcel
