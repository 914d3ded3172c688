// Fresh memory made present by helpers ahead of its writer: whatever threads the system gives,
// the memory reads as zeros where the writer has not been, and holds every byte the writer
// wrote, even where it wrote while the helpers were still at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/anon_memory.h"
#include "platform/thread.h"

namespace {

bool refuse() { return false; }

TEST(PagesAhead, WhatTheWriterWritesStaysAndTheRestReadsAsZeros) {
  for (const bool threads : {true, false}) {
    if (!threads) tessel::platform::set_thread_start_check(&refuse);
    // Below a thread's share, at it, and an odd size past several; the writer stops at
    // different places (nothing, a few bytes, mid-piece, all).
    for (const std::size_t size : {std::size_t{4096}, std::size_t{4} << 20, (std::size_t{17} << 20) + 123}) {
      for (const std::size_t written : {std::size_t{0}, std::size_t{5}, size / 3 + 77, size}) {
        tessel::platform::AnonymousMemory memory;
        ASSERT_TRUE(memory.map(size));
        auto* bytes = static_cast<std::uint8_t*>(memory.data());
        std::vector<std::size_t> steps;  // where each step of the writing ends
        {
          tessel::platform::PagesAhead ahead;
          ahead.start(bytes, size);
          // Written fast, in steps of uneven length, each reached first, as a filling does:
          // the writer overtakes the helpers and meets pieces they are still faulting.
          for (std::size_t at = 0; at < written;) {
            const std::size_t step = std::min(written - at, std::size_t{1000} + at % 70000);
            ahead.reach(at + step);
            std::memset(bytes + at, static_cast<int>(steps.size() % 250 + 1), step);
            at += step;
            steps.push_back(at);
          }
        }  // the helpers stop here, wherever they were
        std::size_t wrong = 0, step = 0;
        for (std::size_t i = 0; i < size; ++i) {
          while (step < steps.size() && i >= steps[step]) ++step;
          wrong += bytes[i] != (i < written ? step % 250 + 1 : 0);
        }
        EXPECT_EQ(0u, wrong) << "size " << size << ", written " << written << ", threads " << threads;
      }
    }
    tessel::platform::set_thread_start_check(nullptr);
  }
}

// Reaching past the end, reaching again below what was reached, and finishing early are all
// harmless; the memory stays the writer's afterwards.
TEST(PagesAhead, ReachAndFinishInAnyOrder) {
  const std::size_t size = std::size_t{9} << 20;
  tessel::platform::AnonymousMemory memory;
  ASSERT_TRUE(memory.map(size));
  auto* bytes = static_cast<std::uint8_t*>(memory.data());
  tessel::platform::PagesAhead ahead;
  ahead.start(bytes, size);
  ahead.reach(100);
  bytes[99] = 1;
  ahead.reach(50);
  ahead.finish();
  ahead.reach(size * 2);
  bytes[size - 1] = 2;
  ahead.finish();
  EXPECT_EQ(1, bytes[99]);
  EXPECT_EQ(2, bytes[size - 1]);
  EXPECT_EQ(0, bytes[size / 2]);
}

// Pages mapped at a multiple of their size: many at once, each aligned, zero-filled, writable
// to its last byte and given back; sizes that are no power of two are refused.
TEST(AlignedPages, ComeAlignedZeroFilledAndGoBack) {
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{4} << 20}) {
    std::vector<std::uint8_t*> pages;
    for (int i = 0; i < 24; ++i) {
      auto* p = static_cast<std::uint8_t*>(tessel::platform::map_aligned_pages(size));
      ASSERT_NE(nullptr, p) << size;
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % size) << size;
      EXPECT_EQ(0, p[0] | p[size / 2] | p[size - 1]);
      p[0] = p[size - 1] = static_cast<std::uint8_t>(i + 1);
      pages.push_back(p);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(i + 1, pages[i][0]);
      EXPECT_EQ(i + 1, pages[i][size - 1]);
      tessel::platform::unmap_pages(pages[i], size);
    }
  }
  // Discarding keeps every byte outside the whole pages inside the range.
  const std::size_t size = std::size_t{1} << 20;
  auto* p = static_cast<std::uint8_t*>(tessel::platform::map_aligned_pages(size));
  ASSERT_NE(nullptr, p);
  std::memset(p, 7, size);
  tessel::platform::discard_pages(p + 100, size - 200);
  tessel::platform::discard_pages(p + 5, 10);  // inside one page: nothing
  EXPECT_EQ(7, p[5]);
  EXPECT_EQ(7, p[99]);
  EXPECT_EQ(7, p[100]);
  EXPECT_EQ(7, p[size - 100]);
  EXPECT_EQ(7, p[size - 1]);
  tessel::platform::unmap_pages(p, size);
  EXPECT_EQ(nullptr, tessel::platform::map_aligned_pages(0));
  EXPECT_EQ(nullptr, tessel::platform::map_aligned_pages((std::size_t{1} << 20) + 4096));
}

}  // namespace
