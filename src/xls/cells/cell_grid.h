// A worksheet's cells, stored sparsely: a row exists once a cell in it is touched, and only the
// touched cells and their near neighbours are kept. A stored cell never moves until the sheet
// goes, so pointers to it stay valid while the grid grows.
//
// The grid is the rectangle of rows x columns that the sheet reports; cells may also be stored
// outside it (style-only cells read from blank records), which saving writes back but the
// grid does not show.
//
// Each row keeps one run of adjacent cells, and cells outside the run in chunks of 16 columns:
//   row 7:  run [0, 50)              a loaded row of 50 cells, one allocation
//           chunk 15 -> [240, 256)   Cell(7, 250) later
// Lookup is a range check on the run, else one chunk index.
//
// Rows live in pages of 256. A page whose rows so far all have runs of the same columns, laid
// out one after another, and nothing else, is uniform: it is described once (where its first
// row's run starts, the runs' columns, which rows), as a loaded dense sheet and a sheet filled
// row by row leave every page. The first row that breaks the pattern (a row stored out of
// order, a cell outside a run) turns the page into a descriptor per row; no cell moves.
//   page 3, uniform:  rows [768, 1024), runs [0, 5) from `cells` on, a row every 5 cells
#pragma once

#include <tessel/basic_excel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "xls/cells/cell_arena.h"

namespace YExcel {

class CellGrid {
public:
  static constexpr int kMaxRows = 65536;
  static constexpr int kMaxColumns = 256;
  static constexpr int kChunk = 16;

  struct Row {
    BasicExcelCell* run = nullptr;
    std::uint16_t first = 0;  // the run's first column
    std::uint16_t count = 0;  // and its length
    std::uint16_t end = 0;    // 1 + the highest column stored in the row, 0 for none
    std::array<BasicExcelCell*, kMaxColumns / kChunk>* chunks = nullptr;

    BasicExcelCell* Find(int column) const {
      const unsigned offset = static_cast<unsigned>(column - first);
      if (offset < count) return run + offset;
      if (chunks != nullptr)
        if (BasicExcelCell* chunk = (*chunks)[static_cast<unsigned>(column) / kChunk])
          return chunk + static_cast<unsigned>(column) % kChunk;
      return nullptr;
    }
  };

  CellGrid();
  CellGrid(const CellGrid& other);
  CellGrid& operator=(const CellGrid&) = delete;
  ~CellGrid();

  // 1 + the highest row with a stored cell (inside the grid or not), 0 for none.
  int StoredRows() const { return storedRows_; }

  // A row as RowAt gives it: a copy of its descriptor that reads like a pointer to one, null
  // when nothing in the row was ever stored. The cells it leads to are the grid's own.
  class RowView {
  public:
    RowView() = default;
    RowView(std::nullptr_t) {}
    explicit RowView(const Row& row) : row_(row) {}
    explicit operator bool() const { return row_.end != 0; }
    friend bool operator==(const RowView& view, std::nullptr_t) { return !view; }
    const Row* operator->() const { return &row_; }
    const Row& operator*() const { return row_; }

  private:
    Row row_;
  };

  // The cell at (row, column), stored now if it was not; the caller has checked the address
  // against the format's bounds. `columns` is the grid's width, which a new row's run follows.
  BasicExcelCell* Cell(int row, int column, int columns) {
    Page& page = pages_[static_cast<unsigned>(row) >> 8];
    const unsigned i = static_cast<unsigned>(row) & 0xFF;
    if (page.rows != 0) {
      const unsigned k = i - page.lo, offset = static_cast<unsigned>(column - page.first);
      if (k < page.rows && offset < page.width) return UniformRun(page, k) + offset;
    } else if (page.data != nullptr) {
      Row& r = static_cast<Row*>(page.data)[i];
      const unsigned offset = static_cast<unsigned>(column - r.first);
      if (offset < r.count) return r.run + offset;
    }
    return Store(row, column, columns);
  }
  // The stored cell at (row, column), or null; never stores anything. The address lies in the
  // format's bounds.
  const BasicExcelCell* Find(int row, int column) const { return FindOr(row, column, nullptr); }
  BasicExcelCell* Find(int row, int column) {
    return const_cast<BasicExcelCell*>(FindOr(row, column, nullptr));
  }

  // The stored cell at (row, column), else `none`; as Find.
  const BasicExcelCell* FindOr(int row, int column, const BasicExcelCell* none) const {
    const Page& page = pages_[static_cast<unsigned>(row) >> 8];
    const unsigned i = static_cast<unsigned>(row) & 0xFF;
    if (page.rows != 0) {
      const unsigned k = i - page.lo, offset = static_cast<unsigned>(column - page.first);
      return k < page.rows && offset < page.width ? UniformRun(page, k) + offset : none;
    }
    if (page.data == nullptr) return none;
    const Row& r = static_cast<const Row*>(page.data)[i];
    const unsigned offset = static_cast<unsigned>(column - r.first);
    if (offset < r.count) return r.run + offset;
    if (r.chunks == nullptr) return none;
    const BasicExcelCell* chunk = (*r.chunks)[static_cast<unsigned>(column) / kChunk];
    return chunk != nullptr ? chunk + static_cast<unsigned>(column) % kChunk : none;
  }

  // The row, or null when nothing in it was ever stored.
  RowView RowAt(int row) const {
    if (row < 0 || row >= kMaxRows) return nullptr;
    const Page& page = pages_[static_cast<unsigned>(row) >> 8];
    const unsigned i = static_cast<unsigned>(row) & 0xFF;
    if (page.rows != 0) {
      const unsigned k = i - page.lo;
      return k < page.rows ? RowView(UniformRow(page, k)) : nullptr;
    }
    if (page.data == nullptr) return nullptr;
    const Row& r = static_cast<const Row*>(page.data)[i];
    return r.end != 0 ? RowView(r) : nullptr;
  }

  // Calls f(column, cell) for the stored cells of a row from `fromColumn` on, in column order.
  template <class F>
  void ForEachStored(const Row& row, int fromColumn, F&& f) const {
    for (int c = fromColumn; c < row.end; ++c)
      if (const BasicExcelCell* cell = row.Find(c)) f(c, *cell);
  }

  // Empties the grid. `dense` says that rows are mostly full: a row first touched at column c
  // then stores c to the grid's last column at once, as a loaded sheet of that shape wants.
  void Reset(bool dense);
  // About `bytes` of cells are coming.
  void Expect(std::size_t bytes) { arena_->Expect(bytes); }
  // They have come (CellArena::Settle).
  void Settle() { arena_->Settle(); }

private:
  // 256 rows: uniform (`rows` != 0), a descriptor per row (`data` holds them), or empty.
  struct Page {
    // Uniform: the run of row `lo`, the runs of the rows after it following at once.
    void* data = nullptr;
    std::uint16_t rows = 0;   // uniform: rows [lo, lo + rows) of the page are stored
    std::uint16_t width = 0;  // uniform: the runs' columns [first, first + width)
    std::uint8_t first = 0;
    std::uint8_t lo = 0;
  };

  static BasicExcelCell* UniformRun(const Page& page, unsigned k) {
    return static_cast<BasicExcelCell*>(page.data) + k * page.width;
  }
  static Row UniformRow(const Page& page, unsigned k) {
    Row r;
    r.run = UniformRun(page, k);
    r.first = page.first;
    r.count = page.width;
    r.end = static_cast<std::uint16_t>(page.first + page.width);
    return r;
  }

  // The row's descriptor; a uniform page is turned into descriptors first.
  Row& RowFor(int row);
  // Stores (row, column), which holds no cell yet.
  BasicExcelCell* Store(int row, int column, int columns);
  BasicExcelCell* NewCells(int count);
  void DestroyAll();

  int storedRows_ = 0;
  bool dense_ = false;
  // The cells' storage, declared before the pages so that it goes after them.
  std::unique_ptr<CellArena> arena_;
  std::array<Page, kMaxRows / 256> pages_{};
};

}  // namespace YExcel
