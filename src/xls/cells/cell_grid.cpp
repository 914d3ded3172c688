// The sparse cell grid: rows in pages of 256, made on first touch; cells in runs and chunks
// taken from the sheet's arena, destroyed with the grid.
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
    if (!other.pages_[p]) continue;
    for (int i = 0; i < 256; ++i) {
      const Row& from = other.pages_[p][i];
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
  for (auto& page : pages_) {
    if (!page) continue;
    for (int i = 0; i < 256; ++i) {
      Row& r = page[i];
      // Short rows: the first cells of the row after next.
      if (i + 2 < 256)
        for (int c = 0; c < std::min<int>(page[i + 2].count, kAhead); ++c) PrefetchText(page[i + 2].run[c]);
      DestroyCells(r.run, r.count);
      if (r.chunks != nullptr)
        for (BasicExcelCell* chunk : *r.chunks)
          if (chunk != nullptr) DestroyCells(chunk, kChunk);
    }
    delete[] page;
    page = nullptr;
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
  Row*& page = pages_[static_cast<unsigned>(row) >> 8];
  if (page == nullptr) page = new Row[256]();
  return page[row & 0xFF];
}

BasicExcelCell* CellGrid::Store(int row, int column, int columns) {
  Row& r = RowFor(row);
  if (BasicExcelCell* cell = r.Find(column)) return cell;
  storedRows_ = std::max(storedRows_, row + 1);
  if (r.count == 0 && r.chunks == nullptr) {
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
    r.run = NewCells(count);
    r.first = static_cast<std::uint16_t>(first);
    r.count = static_cast<std::uint16_t>(count);
    r.end = static_cast<std::uint16_t>(std::max<int>(r.end, first + count));
    return r.run + (column - first);
  }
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
