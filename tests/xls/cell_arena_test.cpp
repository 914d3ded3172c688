// The row storage of a worksheet: every allocation lies inside a block, whatever sizes the
// blocks and rows have, and freed rows are handed out again. ASan checks the bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "xls/cells/cell_arena.h"

namespace {

using YExcel::CellArena;

TEST(CellArena, EveryRowLiesInsideItsBlock) {
  struct Case {
    std::size_t expected;  // what the sheet announces, 0 for nothing
    std::size_t row;       // bytes a row asks for
    std::size_t rows;
  } cases[] = {
      {0, 24, 5000},  // small blocks that double
      // Blocks of an odd multiple of 16 bytes filled to the end (a fuzzer's finding: a
      // loaded grid of 1001 rows of 3 cells).
      {72 * 1001, 72, 1001},
      {65552, 16, 5000},
      {24 * 4097, 24, 4097},         // a loaded grid of one column, exactly announced
      {(3u << 20) + 16, 6144, 600},  // a mapped block with large pages asked for
      {0, 1, 3000},
  };
  for (const Case& c : cases) {
    CellArena arena;
    if (c.expected != 0) arena.Expect(c.expected);
    std::vector<void*> rows;
    for (std::size_t i = 0; i < c.rows; ++i) {
      void* p = arena.allocate(c.row, alignof(std::max_align_t));
      ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t));
      std::memset(p, 0xA5, c.row);
      rows.push_back(p);
    }
    for (void* p : rows) arena.deallocate(p, c.row, alignof(std::max_align_t));
  }
}

TEST(CellArena, FreedRowsAreUsedAgainBySize) {
  CellArena arena;
  void* a = arena.allocate(240, 16);
  void* b = arena.allocate(480, 16);
  arena.deallocate(a, 240, 16);
  EXPECT_NE(a, arena.allocate(480, 16));  // another size: fresh room
  EXPECT_EQ(a, arena.allocate(240, 16));
  arena.deallocate(b, 480, 16);
  EXPECT_EQ(b, arena.allocate(470, 16));  // the same size once rounded
}

// Rows of an odd number of 24-byte cells follow one another with nothing between them, and a
// piece that wants more alignment after them still gets it.
TEST(CellArena, PiecesAreCutAtTheirOwnAlignment) {
  CellArena arena;
  arena.Expect(120 * 100);
  char* first = static_cast<char*>(arena.allocate(120, 8));
  for (int i = 1; i < 100; ++i) ASSERT_EQ(first + 120 * i, arena.allocate(120, 8));
  void* odd = arena.allocate(24, 8);
  void* wide = arena.allocate(32, 16);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(wide) % 16);
  arena.deallocate(odd, 24, 8);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(arena.allocate(24, 16)) % 16);
  EXPECT_EQ(odd, arena.allocate(24, 8));
}

}  // namespace
