// BasicExcelWorksheet: a sheet's grid of cells, filled from its records, its column widths,
// merged areas and text dump.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <charconv>
#include <locale>
#include <ostream>
#include <sstream>

#include "platform/text.h"
#include "xls/cell_arena.h"
#include "xls/cell_text.h"
#include "xls/record.h"
#include "xls/workbook_stream.h"

namespace YExcel {
namespace {

// Builds a sheet's grid of cells from its records, then reads, grows and prints it. UpdateCells
// works out the extent, lays out rows_ by columns_ empty cells in the sheet's arena, sends the
// records through a GridFiller and applies merged areas last. Later calls to Cell enlarge the grid
// on demand. Style-only cells may lie outside the grid, so cells_ can hold more rows than rows_
// and a row more cells than columns_; loops over the grid go by those two counts, not by the
// vectors' sizes.
constexpr int kMaxRows = 65536;
// A record's 16-bit row index always lies below kMaxRows, but its 16-bit column index can pass
// this limit, so columns have to be cut while loading.
constexpr int kMaxColumns = 256;

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

}  // namespace

// The workbook must already have its entry at worksheets_[index], because UpdateCells reads it at
// once; InsertSheet therefore adds that entry before making the sheet.
BasicExcelWorksheet::BasicExcelWorksheet(BasicExcel* owner, int index)
    : owner_(owner), index_(index), arena_(std::make_unique<CellArena>()) {
  UpdateCells();
}

// A copy's rows live in its own storage.
BasicExcelWorksheet::BasicExcelWorksheet(const BasicExcelWorksheet& other)
    : owner_(other.owner_),
      index_(other.index_),
      rows_(other.rows_),
      columns_(other.columns_),
      arena_(std::make_unique<CellArena>()),
      colInfos_(other.colInfos_) {
  // Each row is copied with this sheet's arena named as its allocator; a plain copy of a pmr
  // vector would take the default memory resource instead.
  cells_.reserve(other.cells_.size());
  for (const Row& row : other.cells_) cells_.emplace_back(row, arena_.get());
}

// The rows move with the storage they live in.
BasicExcelWorksheet::BasicExcelWorksheet(BasicExcelWorksheet&& other) noexcept
    : owner_(other.owner_),
      index_(other.index_),
      rows_(other.rows_),
      columns_(other.columns_),
      arena_(std::move(other.arena_)),
      cells_(std::move(other.cells_)),
      colInfos_(std::move(other.colInfos_)) {
  other.cells_.clear();
  // With both counts at zero the moved-from sheet is an empty grid: Print returns at once, and the
  // non-const Cell can grow it again.
  other.rows_ = other.columns_ = 0;
}

BasicExcelWorksheet& BasicExcelWorksheet::operator=(const BasicExcelWorksheet& other) {
  if (this != &other) {
    // Copying may throw, the move after it cannot, so a failed copy leaves this sheet unchanged.
    BasicExcelWorksheet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

BasicExcelWorksheet& BasicExcelWorksheet::operator=(BasicExcelWorksheet&& other) noexcept {
  if (this != &other) {
    // The old rows go back to the old storage before it goes.
    cells_ = std::move(other.cells_);
    other.cells_.clear();
    // The arena changes owner but not address, so the rows just taken over still point to a live
    // memory resource.
    arena_ = std::move(other.arena_);
    owner_ = other.owner_;
    index_ = other.index_;
    rows_ = other.rows_;
    columns_ = other.columns_;
    colInfos_ = std::move(other.colInfos_);
    other.rows_ = other.columns_ = 0;
  }
  return *this;
}

// Members are destroyed in reverse order of declaration, so arena_ must stay declared before
// cells_: the rows hand their memory back to it.
BasicExcelWorksheet::~BasicExcelWorksheet() = default;

// Only cells_ grows here; rows_ and columns_ are left to the caller.
void BasicExcelWorksheet::AddRow(int columns) {
  if (!arena_) arena_ = std::make_unique<CellArena>();  // a moved-from sheet in use again
  cells_.emplace_back(static_cast<std::size_t>(columns), arena_.get());
}

// Makes the cell if need be, and gives null only beyond the limits. In a 1 by 1 grid, Cell(4, 2)
// sets columns_ to 3, widens row 0, then adds rows 1 to 4 with three cells each. Widening can move
// a row's cells, so a pointer from an earlier call holds only until its row is widened.
BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) {
  if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) return nullptr;
  // The width is settled before the rows, so that AddRow below makes new rows at their final
  // width.
  if (column >= columns_) {
    columns_ = column + 1;
    // Only the grid's rows: rows past it hold style-only cells and widen when they join it.
    for (int r = 0; r < rows_; ++r)
      if (static_cast<int>(cells_[r].size()) < columns_) cells_[r].resize(columns_);
  }
  if (row >= rows_) {
    // Rows past the grid may already hold style-only cells read from the file.
    const int first = rows_;
    rows_ = row + 1;
    // New rows are made in place: copying a row of default cells costs more than making one.
    while (static_cast<int>(cells_.size()) < rows_) AddRow(columns_);
    // Rows that were already there can be too narrow. With one grid row of three columns and a
    // lone blank read at row 4, column 0, rows 1 to 3 are empty and row 4 has one cell; Cell(4, 1)
    // brings them all to three.
    for (int r = first; r < rows_; ++r)
      if (static_cast<int>(cells_[r].size()) < columns_) cells_[r].resize(columns_);
  }
  return &cells_[row][column];
}

// Never grows the grid. A style-only cell kept outside it also gives null.
const BasicExcelCell* BasicExcelWorksheet::Cell(int row, int column) const {
  if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
  return &cells_[row][column];
}

// The cell stays in place and the grid keeps its size; false means the position is outside the
// grid.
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

// The span is recorded on the top left cell alone. The grid grows to hold that cell, not the whole
// area, and nothing happens when the position is beyond the limits.
void BasicExcelWorksheet::MergeCells(int row, int column, unsigned short rows,
                                     unsigned short columns) {
  BasicExcelCell* cell = Cell(row, column);
  if (cell == nullptr) return;
  cell->SetMergedRows(rows);
  cell->SetMergedColumns(columns);
}

// Names are kept by the workbook and found through index_, which is why it renumbers the sheets
// after inserting or deleting one.
bool BasicExcelWorksheet::Rename(const char* name) { return owner_->RenameSheet(index_, name); }
bool BasicExcelWorksheet::Rename(const wchar_t* name) { return owner_->RenameSheet(index_, name); }
// The name is copied without a length, so the buffer needs room for all of it and its closing
// zero. False also means that the name is stored in the other character kind.
bool BasicExcelWorksheet::GetSheetName(char* buffer) {
  return owner_->GetSheetName(index_, buffer);
}
bool BasicExcelWorksheet::GetSheetName(wchar_t* buffer) {
  return owner_->GetSheetName(index_, buffer);
}
// Null for a name stored wide, as the next method gives null for one stored narrow; a caller that
// doesn't know the kind has to try both.
char* BasicExcelWorksheet::GetAnsiSheetName() { return owner_->GetAnsiSheetName(index_); }
wchar_t* BasicExcelWorksheet::GetUnicodeSheetName() {
  return owner_->GetUnicodeSheetName(index_);
}

// Writes one line per grid row, with separators between fields and none after the last. Quotes
// inside a quoted text are doubled: with a comma and a double quote, a row holding 1, the text say
// "hi" and an empty cell becomes 1,"say ""hi""", where the last field is empty.
void BasicExcelWorksheet::Print(std::ostream& os, char separator, char quote) const {
  if (rows_ < 1) return;
  // This stays set on the caller's stream. Both ways of writing a double depend on the same 15
  // digits: to_chars is given them directly, and copyfmt carries this setting over.
  os.precision(15);
  // A stream with the default flags and the classic locale writes numbers exactly as
  // to_chars does; rows are then put together in a buffer and written at once.
  const bool plain = (os.flags() & ~(std::ios::skipws | std::ios::dec)) == 0 && os.width() == 0 &&
                     os.getloc() == std::locale::classic();
  std::string line;
  // Fifteen digits in general form need at most 22 characters, as in -1.23456789012345e-308, so
  // the result of to_chars is used without testing for lack of room.
  char number[64];
  for (int r = 0; r < rows_; ++r) {
    // Every row below rows_ has at least columns_ cells, a rule kept by UpdateCells and Cell; the
    // indexing below depends on it.
    const auto& row = cells_[r];
    line.clear();
    for (int c = 0; c < columns_; ++c) {
      const BasicExcelCell& cell = row[c];
      switch (cell.Type()) {
        case BasicExcelCell::INT:
        case BasicExcelCell::DOUBLE: {
          if (plain) {
            auto done = cell.Type() == BasicExcelCell::INT
                            ? std::to_chars(number, number + sizeof number, cell.GetInteger())
                            : std::to_chars(number, number + sizeof number, cell.GetDouble(),
                                            std::chars_format::general, 15);
            line.append(number, done.ptr);
          } else {
            // A new stream for each number, because a field width is used up by one output: a
            // shared stream would pad only the first number.
            std::ostringstream text;
            text.copyfmt(os);
            if (cell.Type() == BasicExcelCell::INT)
              text << cell.GetInteger();
            else
              text << cell.GetDouble();
            line += text.str();
          }
          break;
        }
        case BasicExcelCell::STRING: {
          const char* text = cell.GetString();
          // A zero quote character turns quoting off, and the text goes out as it stands.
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
      if (c + 1 < columns_) line += separator;
    }
    line += '\n';
    os.write(line.data(), static_cast<std::streamsize>(line.size()));
    os.flush();
  }
}

namespace {

// Fills the grid from cell records, each given once to `apply` in stream order.
class GridFiller {
public:
  // The cells must already hold rowCount rows of at least `columns` cells, since At indexes them
  // without looking at the vectors' sizes.
  GridFiller(std::vector<std::pmr::vector<BasicExcelCell>>& cells, std::pmr::memory_resource* rows,
             int rowCount, int columns, const Workbook::SharedStringTable& sst)
      : cells_(cells), rowStorage_(rows), rows_(rowCount), columns_(columns), sst_(sst) {}
  GridFiller(const GridFiller&) = delete;
  GridFiller& operator=(const GridFiller&) = delete;

  // A record outside the grid is dropped, such as one naming column 300.
  void Number(int row, int column, int xf, double value) {
    if (BasicExcelCell* cell = At(row, column)) {
      CellAccess::SetDouble(*cell, value);
      cell->SetXFormatIdx(xf);
    }
  }
  void BoolErr(int row, int column, int xf, int value, int error) {
    if (BasicExcelCell* cell = At(row, column)) {
      // A nonzero `error` marks the value as an error code, which is not stored as a number; the
      // cell then gets only its format.
      if (error == 0) CellAccess::SetInteger(*cell, value);
      cell->SetXFormatIdx(xf);
    }
  }
  void RK(int row, int column, int xf, std::uint32_t value) {
    if (BasicExcelCell* cell = At(row, column)) {
      CellAccess::SetRK(*cell, value);
      cell->SetXFormatIdx(xf);
    }
  }
  void LabelSST(int row, int column, int xf, std::uint32_t index) {
    BasicExcelCell* cell = At(row, column);
    if (cell == nullptr) return;
    // An index past the string table leaves the cell without this text, but its format is still
    // set.
    if (index < sst_.StringCount())
      CellAccess::ShareText(*cell, SharedText(index), sst_.IsWide(index));
    cell->SetXFormatIdx(xf);
  }
  void Blank(int row, int column, int xf) {
    if (BasicExcelCell* cell = StyleAt(row, column)) cell->SetXFormatIdx(xf);
  }

  // The casts are unchecked, so `type` must be the code of the record's own class. Types not
  // listed are passed over.
  void Apply(int type, records::Record& record) {
    switch (type) {
      case code::NUMBER: {
        auto& r = static_cast<records::Number&>(record);
        Number(r.rowIndex, r.colIndex, r.xfIndex, r.value);
        break;
      }
      case code::BOOLERR: {
        auto& r = static_cast<records::BoolErr&>(record);
        BoolErr(r.rowIndex, r.colIndex, r.xfIndex, r.value, r.error);
        break;
      }
      case code::RK: {
        auto& r = static_cast<records::RK&>(record);
        RK(r.rowIndex, r.colIndex, r.xfIndex, r.value);
        break;
      }
      case code::MULRK: {
        auto& r = static_cast<records::MulRK&>(record);
        // One test covers the row and the start of the run; the loop then checks only the columns.
        if (At(r.rowIndex, r.firstColumn) == nullptr) break;
        auto& row = cells_[r.rowIndex];
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
          const std::size_t column = r.firstColumn + i;
          // A run is cut at the end of its row: five entries from column 254 in a row of 256 cells
          // fill columns 254 and 255, and the other three are dropped.
          if (column >= row.size()) break;
          CellAccess::SetRK(row[column], r.entries[i].value);
          row[column].SetXFormatIdx(r.entries[i].xfIndex);
        }
        break;
      }
      case code::MULBLANK: {
        auto& r = static_cast<records::MulBlank&>(record);
        // One past the last column to style. Ten formats from column 250 would end at 260, so
        // `end` is 256 and the first six are used.
        const std::size_t end =
            std::min<std::size_t>(r.firstColumn + r.xfIndices.size(), kMaxColumns);
        // Skips an empty list as well as a run that starts past the last allowed column.
        if (r.firstColumn >= end) break;
        // Asking for the last column first widens the row once for the whole run.
        StyleAt(r.rowIndex, static_cast<int>(end) - 1);
        // Taken only after StyleAt, which may add rows and so move the elements of cells_.
        auto& row = cells_[r.rowIndex];
        for (std::size_t column = r.firstColumn; column < end; ++column)
          row[column].SetXFormatIdx(r.xfIndices[column - r.firstColumn]);
        break;
      }
      case code::LABELSST: {
        auto& r = static_cast<records::LabelSST&>(record);
        LabelSST(r.rowIndex, r.colIndex, r.xfIndex, r.sstIndex);
        break;
      }
      case code::FORMULA: {
        auto& r = static_cast<records::Formula&>(record);
        if (BasicExcelCell* cell = At(r.rowIndex, r.colIndex)) {
          cell->SetFormula(r);
          cell->SetXFormatIdx(r.xfIndex);
        }
        break;
      }
      case code::BLANK: {
        auto& r = static_cast<records::Blank&>(record);
        Blank(r.rowIndex, r.colIndex, r.xfIndex);
        break;
      }
      default: break;
    }
  }

private:
  // Negative positions need no test, because the indices come from unsigned 16-bit fields. The
  // limits are those of the grid, so a style-only cell outside it is not returned.
  BasicExcelCell* At(int row, int column) {
    return row < rows_ && column < columns_ ? &cells_[row][column] : nullptr;
  }

  // Blank cells carry only a style and do not widen the grid; those outside it are kept
  // beside it (rows past the last, or a row's cells past the last column) so that a save
  // writes their formats back.
  BasicExcelCell* StyleAt(int row, int column) {
    if (row >= kMaxRows || column >= kMaxColumns) return nullptr;
    while (static_cast<int>(cells_.size()) <= row) cells_.emplace_back(rowStorage_);
    auto& cells = cells_[row];
    // Widened only as far as this column, so rows outside the grid may differ in length until Cell
    // takes them in.
    if (static_cast<int>(cells.size()) <= column) cells.resize(column + 1);
    return &cells[column];
  }

  // The text block of a shared string, made on its first use. Cell texts end at their first
  // zero character, as the C strings of the setters do.
  CellText* SharedText(std::uint32_t index) {
    // The table gets one empty slot per shared string when the first text is needed. LabelSST has
    // checked the index by then.
    if (texts_.empty()) texts_.resize(sst_.StringCount());
    CellText*& text = texts_[index];
    if (text == nullptr) {
      if (sst_.IsWide(index)) {
        std::wstring wide = tessel::platform::from_utf16(sst_.Units(index));
        text = CellText::Make(wide.c_str(), std::wcslen(wide.c_str()));
      } else {
        const std::string_view narrow = sst_.Narrow(index);
        // Without a zero, find gives npos, the largest size, and min picks the full length; five
        // characters with a zero in third place give a length of 2.
        text = CellText::Make(narrow.data(), std::min(narrow.size(), narrow.find('\0')));
      }
    }
    return text;
  }

  std::vector<std::pmr::vector<BasicExcelCell>>& cells_;
  std::pmr::memory_resource* rowStorage_;
  const int rows_, columns_;
  const Workbook::SharedStringTable& sst_;
  // One reference to each block made, dropped when the sheet is filled.
  struct Texts : std::vector<CellText*> {
    // Runs as the filler goes out of scope at the end of UpdateCells, so ShareText has to leave
    // each cell with a reference of its own.
    ~Texts() {
      for (CellText* text : *this)
        if (text != nullptr) text->Release();
    }
  } texts_;
};

// One record of each cell kind, reused for every record read straight from the stream.
struct Scratch {
  records::Blank blank;
  records::BoolErr boolErr;
  records::LabelSST labelSST;
  records::MulBlank mulBlank;
  records::MulRK mulRK;
  records::Number number;
  records::RK rk;
  records::Formula formula;

  // The record returned is overwritten by the next one of its kind, so it must be applied before
  // that. UpdateCells uses the result without a null test, so the load's offsets must name only
  // the kinds listed here.
  records::Record* For(std::uint16_t type) {
    switch (type) {
      case code::BLANK: return &blank;
      case code::BOOLERR: return &boolErr;
      case code::LABELSST: return &labelSST;
      case code::MULBLANK: return &mulBlank;
      case code::MULRK: return &mulRK;
      case code::NUMBER: return &number;
      case code::RK: return &rk;
      case code::FORMULA: return &formula;
      default: return nullptr;
    }
  }
};

// The fixed-size cell records straight from the stream, with the bounds their decoders
// check; false for the other kinds and for a record that CONTINUE records extend, which go
// through the record classes. The reader has checked that the record lies in the stream.
bool ApplyInPlace(GridFiller& filler, const std::uint8_t* p, std::size_t left) {
  const std::uint16_t type = get16(p);
  const std::size_t size = get16(p + 2);
  // The next header is read only if its four bytes exist. A NUMBER record takes 4 + 14 = 18 bytes,
  // so with 20 left just two follow and no type is read. The subtraction can't wrap, since the
  // record lies within the stream.
  if (left - 4 - size >= 4 && get16(p + 4 + size) == code::CONTINUE) return false;
  const std::uint8_t* d = p + 4;
  // A payload shorter than its fields throws instead of reading on into the next record; extra
  // bytes in a longer one are ignored.
  auto need = [size](std::size_t n) {
    if (size < n) throw FormatError("read past the end of a record");
  };
  switch (type) {
    case code::NUMBER:
      need(14);
      // Row, column and format take two bytes each, then the double takes eight from offset 6,
      // which makes the 14 bytes asked for.
      filler.Number(get16(d), get16(d + 2), get16(d + 4), getDouble(d + 6));
      return true;
    case code::RK:
      need(10);
      filler.RK(get16(d), get16(d + 2), get16(d + 4), get32(d + 6));
      return true;
    case code::LABELSST:
      need(10);
      filler.LabelSST(get16(d), get16(d + 2), get16(d + 4), get32(d + 6));
      return true;
    case code::BOOLERR:
      need(8);
      filler.BoolErr(get16(d), get16(d + 2), get16(d + 4), d[6], d[7]);
      return true;
    case code::BLANK:
      need(6);
      filler.Blank(get16(d), get16(d + 2), get16(d + 4));
      return true;
    default: return false;
  }
}

}  // namespace

// Replaces whatever the grid held. The source is the stream being loaded when the workbook has a
// list of record offsets for this sheet, and otherwise the sheet's own cell table.
void BasicExcelWorksheet::UpdateCells() {
  Worksheet& sheet = owner_->worksheets_[index_];
  const auto* fromStream =
      owner_->loadCells_ != nullptr && static_cast<std::size_t>(index_) < owner_->loadCells_->size()
          ? &(*owner_->loadCells_)[index_]
          : nullptr;
  const std::uint8_t* stream = owner_->loadStream_;
  const std::size_t streamSize = static_cast<std::size_t>(owner_->loadSize_);

  CellExtent extent;
  if (fromStream != nullptr) {
    // The reader took the extent on its walk over the records.
    if (owner_->loadExtents_ != nullptr && static_cast<std::size_t>(index_) < owner_->loadExtents_->size())
      extent = (*owner_->loadExtents_)[index_];
  } else {
    auto extend = [&](int row, int column) {
      extent.maxRow = std::max(extent.maxRow, row);
      extent.maxColumn = std::max(extent.maxColumn, column);
    };
    for (auto& block : sheet.cellTable_.rowBlocks_)
      for (auto& handle : block.cellBlocks_) {
        records::Record* r = handle.Get();
        if (r == nullptr) continue;
        switch (handle.Type()) {
          case code::MULRK: extend(handle.As<records::MulRK>()->rowIndex,
                                   handle.As<records::MulRK>()->lastColumn); break;
          case code::FORMULA: extend(handle.As<records::Formula>()->rowIndex,
                                     handle.As<records::Formula>()->colIndex); break;
          case code::NUMBER: case code::BOOLERR: case code::RK: case code::LABELSST: {
            // These four kinds share CellRecord as their base, so one cast serves them all.
            auto* c = static_cast<records::CellRecord*>(r);
            extend(c->rowIndex, c->colIndex);
            break;
          }
          // BLANK and MULBLANK end up here, as styles alone must not enlarge the grid.
          default: break;
        }
      }
  }
  // Records may name columns past 255; the grid holds 256.
  const int maxColumn = std::min(extent.maxColumn, kMaxColumns - 1);
  // The extent holds the highest indices, so 9 and 3 give 10 rows and 4 columns. A negative extent
  // means no cells with values, and the sheet still gets one cell.
  rows_ = extent.maxRow < 0 ? 1 : extent.maxRow + 1;
  columns_ = maxColumn < 0 ? 1 : maxColumn + 1;
  cells_.clear();
  cells_.reserve(rows_);
  if (!arena_) arena_ = std::make_unique<CellArena>();
  // Announced before the first AddRow, since the rows take their memory from the arena; 100 rows
  // of 8 columns announce the bytes of 800 cells.
  arena_->Expect(static_cast<std::size_t>(rows_) * columns_ * sizeof(BasicExcelCell));
  for (int r = 0; r < rows_; ++r) AddRow(columns_);

  GridFiller filler(cells_, arena_.get(), rows_, columns_, owner_->workbook_.sst_);
  if (fromStream != nullptr) {
    Scratch scratch;
    ForEachCellRecord(stream, streamSize, *fromStream, [&](std::uint32_t at) {
      if (ApplyInPlace(filler, stream + at, streamSize - at)) return;
      // Reached by MULRK, MULBLANK and FORMULA records and by those that CONTINUE records extend;
      // they are decoded into a scratch record first.
      const std::uint16_t type = get16(stream + at);
      records::Record* r = scratch.For(type);
      r->Read(stream + at, streamSize - at);
      filler.Apply(type, *r);
    });
  } else {
    for (auto& block : sheet.cellTable_.rowBlocks_)
      for (auto& handle : block.cellBlocks_)
        if (records::Record* r = handle.Get()) filler.Apply(handle.Type(), *r);
  }

  for (const auto& area : sheet.mergedCells_) {
    // Checked against the real sizes of cells_ and its rows, not rows_ and columns_, so an area
    // that starts at a style-only cell outside the grid keeps its span.
    if (area.firstRow >= cells_.size() || area.lastRow < area.firstRow ||
        area.lastColumn < area.firstColumn)
      continue;
    auto& row = cells_[area.firstRow];
    if (area.firstColumn >= row.size()) continue;
    // Both ends of an area belong to it: rows 2 to 4 in column 1 give the cell at row 2, column 1
    // a span of three rows and one column.
    row[area.firstColumn].SetMergedRows(
        static_cast<unsigned short>(area.lastRow - area.firstRow + 1));
    row[area.firstColumn].SetMergedColumns(
        static_cast<unsigned short>(area.lastColumn - area.firstColumn + 1));
  }
}

}  // namespace YExcel
