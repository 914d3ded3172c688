// CQvColIndexMap: the palette's layout, the lookups, and the one fill of the process-wide
// table, watched in fresh child processes so that nothing else has filled it first.
#include <gtest/gtest.h>

#include <tessel/col_index_map.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "util/col_index_table.h"

namespace {

// Checks the palette in both directions, index to colour and colour to index, together with the
// separate mapping from standard colour positions. The lookups are static and share one table per
// process, so tests in the main run may find it already filled by an earlier one. For that reason
// the two first-use tests do their work in child processes and report through an exit code and a
// line on stderr. The sweeps over the palette fetch colours through a helper that also checks that
// the lookup succeeded, then compare single channels or look the colour up again.
unsigned rgb_of(int index) {
  unsigned rgb = 0xDEADBEEF;
  EXPECT_EQ(1, CQvColIndexMap::GetColRGBbyIndex(index, &rgb)) << "index " << index;
  return rgb;
}

// The byte comes back shifted down to 0 to 255: for 0x7F7FFF, shift 0 gives 0xFF and shift 8 gives
// 0x7F.
unsigned channel(unsigned rgb, int shift) { return (rgb >> shift) & 0xFF; }

TEST(ColIndexMap, LooksUpColoursByIndex) {
  struct Case {
    int index;
    unsigned rgb;
  };
  const Case cases[] = {{1, 0x0000FF},   {7, 0x000000},   {8, 0x808080}, {9, 0xC0C0C0},
                        {10, 0x0000FF},  {11, 0x7F7FFF},  {250, 0x333333}, {255, 0xFFFFFF},
                        {100, 0x3FFF00}, {249, 0x2F264C}};
  for (const Case& c : cases) EXPECT_EQ(c.rgb, rgb_of(c.index)) << "index " << c.index;

  // 0 and 256 lie just outside the two ends of the range. The smallest int is written as a
  // subtraction because 2147483648 does not fit in an int.
  for (int missing : {0, 256, -1, 1000, -2147483647 - 1}) {
    unsigned rgb = 0xDEADBEEF;
    EXPECT_EQ(0, CQvColIndexMap::GetColRGBbyIndex(missing, &rgb)) << missing;
    EXPECT_EQ(0xDEADBEEFu, rgb) << "left alone on failure";
  }
}

// Indices 10 to 249 are 24 hues of ten shades: even offsets at brightness 255, 204, 153, 127
// and 76, each odd offset halfway from the entry before it towards that brightness.
TEST(ColIndexMap, HueRowsFollowTheShadeRule) {
  const unsigned brightness[] = {255, 204, 153, 127, 76};
  for (int hue = 10; hue < 250; hue += 10) {
    for (int shade = 0; shade < 5; ++shade) {
      unsigned full = rgb_of(hue + 2 * shade);
      unsigned light = rgb_of(hue + 2 * shade + 1);
      // The brightest channel of a full shade equals its row's brightness, so no channel exceeds
      // it. The unsigned subtraction below relies on that and would wrap otherwise.
      unsigned top = std::max({channel(full, 0), channel(full, 8), channel(full, 16)});
      EXPECT_EQ(brightness[shade], top) << "index " << hue + 2 * shade;
      for (int shift : {0, 8, 16}) {
        unsigned c = channel(full, shift);
        // The halving rounds down. Index 10 is 0x0000FF at brightness 255: its zero channels
        // become 0 + 255 / 2 = 127 and its full channel stays 255, which gives 0x7F7FFF for index
        // 11.
        EXPECT_EQ(c + (brightness[shade] - c) / 2, channel(light, shift))
            << "index " << hue + 2 * shade + 1 << " channel " << shift;
      }
      EXPECT_EQ(0u, full >> 24);
    }
  }
}

// Duplicates decide some of these cases: 0x0000FF is the colour of both index 1 and index 10, and
// the lookup must answer 1.
TEST(ColIndexMap, ReverseLookupIsExactAndTakesTheLowestIndex) {
  struct Case {
    unsigned rgb;
    int index;
  };
  const Case found[] = {{0x0000FF, 1}, {0x00FFFF, 2}, {0x00FF00, 3}, {0xFFFF00, 4},
                        {0xFF0000, 5}, {0xFF00FF, 6}, {0x000000, 7}, {0xFFFFFF, 255},
                        {0x7F7FFF, 11}, {0x333333, 250}};
  for (const Case& c : found) {
    int index = -5;
    EXPECT_EQ(1, CQvColIndexMap::GetColIndexByRGB(c.rgb, &index)) << std::hex << c.rgb;
    EXPECT_EQ(c.index, index) << std::hex << c.rgb;
  }
  // The top byte takes part in the comparison: 0xFF0000FF is index 1's colour with that byte set
  // and must not match. 0x0000FE is one step away from a palette colour, so a nearest match would
  // show up here.
  for (unsigned rgb : {0x010203u, 0x01000000u, 0xFF0000FFu, 0xFFFFFFFFu, 0x0000FEu}) {
    int index = -5;
    EXPECT_EQ(0, CQvColIndexMap::GetColIndexByRGB(rgb, &index)) << std::hex << rgb;
    EXPECT_EQ(-5, index);
  }
  // Every index whose colour occurs for the first time comes back from its own colour.
  for (int i = 1; i <= 255; ++i) {
    int index = 0;
    ASSERT_EQ(1, CQvColIndexMap::GetColIndexByRGB(rgb_of(i), &index));
    // A duplicate may return a smaller index but not a larger one: i = 10 yields 1. The next check
    // makes sure that the smaller index really has the same colour.
    EXPECT_LE(index, i);
    EXPECT_EQ(rgb_of(index), rgb_of(i));
  }
}

TEST(ColIndexMap, StandardColoursMapToTheirCadColours) {
  struct Case {
    int position;
    unsigned rgb;
  };
  const Case cases[] = {{0, 0x7F7FFF},  {8, 0x0000FF},  {47, 0x000000}, {40, 0x000000},
                        {38, 0x4C004C}, {46, 0x4C004C}, {13, 0xCC9900}, {45, 0xC0C0C0}};
  for (const Case& c : cases) {
    unsigned rgb = 0xDEADBEEF;
    EXPECT_EQ(1, CQvColIndexMap::ChangeStdColorToCADColor(c.position, &rgb)) << c.position;
    EXPECT_EQ(c.rgb, rgb) << "position " << c.position;
  }
  // Position 47 is found above and 48 is not, which fixes the upper end of the range.
  for (int position : {48, -1, 1000}) {
    unsigned rgb = 0xDEADBEEF;
    EXPECT_EQ(0, CQvColIndexMap::ChangeStdColorToCADColor(position, &rgb));
    EXPECT_EQ(0u, rgb) << "set to 0 even on failure";
  }
}

TEST(ColIndexMap, TableHoldsExactlyIndicesOneTo255AndNeverChanges) {
  // Constructing an object fills the table if nothing has done so yet, so this test also holds
  // when it is run alone.
  CQvColIndexMap map;
  const std::map<int, unsigned>& table = CQvColIndexMap::GetColMap();
  // Map keys are unique integers, so 255 entries with first key 1 and last key 255 leave no gap
  // between them.
  ASSERT_EQ(255u, table.size());
  EXPECT_EQ(1, table.begin()->first);
  EXPECT_EQ(255, table.rbegin()->first);
  // A copy is needed because the reference above follows the live table and would compare equal to
  // itself whatever happened.
  std::map<int, unsigned> before = table;
  CQvColIndexMap again;
  again = map;
  unsigned rgb;
  CQvColIndexMap::GetColRGBbyIndex(3, &rgb);
  EXPECT_EQ(before, CQvColIndexMap::GetColMap());
  EXPECT_EQ(1, tessel::util::colour_table_fills());
}

// The statements below run in a fresh process (the "threadsafe" style re-runs the test
// program for them), where no lookup has filled the table yet.
class ColIndexMapFirstUse : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each failed check has its own exit code, so the child's status tells which one stopped it.
// GetColMap comes first to show that reading the table does not fill it.
void check_empty_until_first_use() {
  if (!CQvColIndexMap::GetColMap().empty()) std::_Exit(3);
  if (tessel::util::colour_table_fills() != 0) std::_Exit(4);
  CQvColIndexMap map;
  if (CQvColIndexMap::GetColMap().size() != 255) std::_Exit(5);
  std::fprintf(stderr, "first use ok\n");
  std::_Exit(0);
}

TEST_F(ColIndexMapFirstUse, TableIsEmptyUntilFirstUse) {
  EXPECT_EXIT(check_empty_until_first_use(), ::testing::ExitedWithCode(0), "first use ok");
}

// Threads make their first calls together; the table is filled exactly once and no one sees
// it half filled.
void race_first_fill() {
  // With t % 4 below, eight threads put two on each of the four entry points.
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the
    // shared counters are captured by reference.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      unsigned rgb = 0;
      int index = 0;
      bool ok = true;
      switch (t % 4) {
        case 0:
          CQvColIndexMap();
          break;
        case 1:
          ok = CQvColIndexMap::GetColRGBbyIndex(255, &rgb) == 1 && rgb == 0xFFFFFF;
          break;
        case 2:
          ok = CQvColIndexMap::GetColIndexByRGB(0xFFFFFF, &index) == 1 && index == 255;
          break;
        case 3:
          ok = CQvColIndexMap::ChangeStdColorToCADColor(0, &rgb) == 1 && rgb == 0x7F7FFF;
          break;
      }
      if (!ok) ++bad;
      // By now this thread's own first call has returned, so the table must be complete even if
      // another thread filled it.
      if (CQvColIndexMap::GetColMap().size() != 255) ++bad;
    });
  }
  while (ready.load() != kThreads) std::this_thread::yield();
  // The gate opens only after all the threads have reported in, so that their first calls overlap
  // as closely as possible.
  go.store(true);
  for (std::thread& t : threads) t.join();
  if (bad.load() != 0) std::_Exit(3);
  if (tessel::util::colour_table_fills() != 1) std::_Exit(4);
  std::fprintf(stderr, "filled once\n");
  std::_Exit(0);
}

TEST_F(ColIndexMapFirstUse, ConcurrentFirstCallsFillOnce) {
  // A process can make its first fill only once, so each round needs a new child; repeating it
  // gives a rare interleaving more chances to appear.
  for (int round = 0; round < 3; ++round)
    EXPECT_EXIT(race_first_fill(), ::testing::ExitedWithCode(0), "filled once");
}

}  // namespace
