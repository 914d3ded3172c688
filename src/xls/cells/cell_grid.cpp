// The sparse cell grid: rows in pages of 256, uniform until a row breaks the pattern; cells in
// runs and chunks taken from the sheet's arena, destroyed with the grid.
#include "xls/cells/cell_grid.h"

#include <algorithm>
#include <new>

#include "xls/cells/cell_text.h"

namespace YExcel {
namespace {

// A run made by the API starts at the 16-column chunk of the first cell touched and reaches
// the grid's width (a sheet filled row by row then takes one run per row, of the cells it
// holds), at least 16 and at most 64 columns.
constexpr int kMaxApiRun = 64;

// A loaded sheet's text blocks lie all over its texts: the blocks of cells a few ahead are
// asked for while the cells before let theirs go.
constexpr int kAhead = 8;

void PrefetchText(const BasicExcelCell& cell) {
  const int type = CellAccess::Type(cell);
  if (type == BasicExcelCell::STRING || type == BasicExcelCell::WSTRING)
    __builtin_prefetch(CellAccess::Text(cell), 1);
}

// Ends the cells' lives; only those holding a text or formula have anything to give back,
// and the arena takes their storage as a whole.
void DestroyCells(BasicExcelCell* cells, int count) {
  for (int c = 0; c < count; ++c) {
    if (c + kAhead < count) PrefetchText(cells[c + kAhead]);
    if (CellAccess::Type(cells[c]) >= BasicExcelCell::STRING) cells[c].~BasicExcelCell();
  }
}

}  // namespace

CellGrid::CellGrid() : arena_(std::make_unique<CellArena>()) {}

CellGrid::CellGrid(const CellGrid& other)
    : storedRows_(other.storedRows_),
      dense_(other.dense_),
      arena_(std::make_unique<CellArena>()) {
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    const Page& page = other.pages_[p];
    if (page.rows != 0) {
      // A uniform page stays one: its runs copied in one allocation, in the same order.
      const int cells = page.rows * page.width;
      BasicExcelCell* copy = NewCells(cells);
      const auto* from = static_cast<const BasicExcelCell*>(page.data);
      for (int c = 0; c < cells; ++c) copy[c] = from[c];
      pages_[p] = page;
      pages_[p].data = copy;
      continue;
    }
    if (page.data == nullptr) continue;
    for (int i = 0; i < 256; ++i) {
      const Row& from = static_cast<const Row*>(page.data)[i];
      if (from.end == 0) continue;
      Row& to = RowFor(static_cast<int>(p * 256 + i));
      if (from.count != 0) {
        to.run = NewCells(from.count);
        to.first = from.first;
        to.count = from.count;
        for (int c = 0; c < from.count; ++c) to.run[c] = from.run[c];
      }
      if (from.chunks != nullptr) {
        to.chunks = new (arena_->allocate(sizeof *to.chunks, alignof(BasicExcelCell*)))
            std::array<BasicExcelCell*, kMaxColumns / kChunk>{};
        for (std::size_t k = 0; k < from.chunks->size(); ++k)
          if (const BasicExcelCell* chunk = (*from.chunks)[k]) {
            BasicExcelCell* copy = NewCells(kChunk);
            for (int c = 0; c < kChunk; ++c) copy[c] = chunk[c];
            (*to.chunks)[k] = copy;
          }
      }
      to.end = from.end;
    }
  }
}

CellGrid::~CellGrid() { DestroyAll(); }

void CellGrid::DestroyAll() {
  for (Page& page : pages_) {
    if (page.rows != 0) {
      DestroyCells(static_cast<BasicExcelCell*>(page.data), page.rows * page.width);
    } else if (page.data != nullptr) {
      Row* rows = static_cast<Row*>(page.data);
      for (int i = 0; i < 256; ++i) {
        Row& r = rows[i];
        // Short rows: the first cells of the row after next.
        if (i + 2 < 256)
          for (int c = 0; c < std::min<int>(rows[i + 2].count, kAhead); ++c)
            PrefetchText(rows[i + 2].run[c]);
        DestroyCells(r.run, r.count);
        if (r.chunks != nullptr)
          for (BasicExcelCell* chunk : *r.chunks)
            if (chunk != nullptr) DestroyCells(chunk, kChunk);
      }
      delete[] rows;
    }
    page = Page();
  }
}

void CellGrid::Reset(bool dense) {
  DestroyAll();
  arena_ = std::make_unique<CellArena>();
  storedRows_ = 0;
  dense_ = dense;
}

BasicExcelCell* CellGrid::NewCells(int count) {
  void* memory = arena_->allocate(sizeof(BasicExcelCell) * static_cast<std::size_t>(count),
                                  alignof(BasicExcelCell));
  auto* cells = static_cast<BasicExcelCell*>(memory);
  for (int c = 0; c < count; ++c) new (cells + c) BasicExcelCell();
  return cells;
}

CellGrid::Row& CellGrid::RowFor(int row) {
  Page& page = pages_[static_cast<unsigned>(row) >> 8];
  if (page.rows != 0) {
    Row* rows = new Row[256]();
    for (unsigned k = 0; k < page.rows; ++k) rows[page.lo + k] = UniformRow(page, k);
    page = Page();
    page.data = rows;
  } else if (page.data == nullptr) {
    page.data = new Row[256]();
  }
  return static_cast<Row*>(page.data)[row & 0xFF];
}

BasicExcelCell* CellGrid::Store(int row, int column, int columns) {
  if (BasicExcelCell* cell = Find(row, column)) return cell;
  Page& page = pages_[static_cast<unsigned>(row) >> 8];
  const unsigned i = static_cast<unsigned>(row) & 0xFF;
  const bool newRow = RowAt(row) == nullptr;
  storedRows_ = std::max(storedRows_, row + 1);
  if (newRow) {
    // The row's first cell: its run.
    int first, count;
    if (dense_ && column < columns) {
      first = column;
      count = columns - column;
    } else {
      first = column / kChunk * kChunk;
      count = std::clamp(columns - first, kChunk, kMaxApiRun);
      count = std::min(count, kMaxColumns - first);
    }
    BasicExcelCell* run = NewCells(count);
    if (page.data == nullptr) {
      page.data = run;
      page.rows = 1;
      page.width = static_cast<std::uint16_t>(count);
      page.first = static_cast<std::uint8_t>(first);
      page.lo = static_cast<std::uint8_t>(i);
      return run + (column - first);
    }
    if (page.rows != 0 && i - page.lo == page.rows && first == page.first &&
        count == page.width && run == UniformRun(page, page.rows)) {
      ++page.rows;
      return run + (column - first);
    }
    Row& r = RowFor(row);
    r.run = run;
    r.first = static_cast<std::uint16_t>(first);
    r.count = static_cast<std::uint16_t>(count);
    r.end = static_cast<std::uint16_t>(first + count);
    return r.run + (column - first);
  }
  Row& r = RowFor(row);
  if (r.chunks == nullptr)
    r.chunks = new (arena_->allocate(sizeof *r.chunks, alignof(BasicExcelCell*)))
        std::array<BasicExcelCell*, kMaxColumns / kChunk>{};
  BasicExcelCell*& chunk = (*r.chunks)[static_cast<unsigned>(column) / kChunk];
  if (chunk == nullptr) chunk = NewCells(kChunk);
  r.end = static_cast<std::uint16_t>(std::max(r.end, static_cast<std::uint16_t>(
                                                         (column / kChunk + 1) * kChunk)));
  return chunk + column % kChunk;
}

}  // namespace YExcel
