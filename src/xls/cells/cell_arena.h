// Where a worksheet's rows of cells live: blocks that the sheet owns, cut into rows. A sheet
// of a million cells is then a few allocations instead of one per row, and its large blocks
// are mapped memory of their own, given back whole when the sheet goes. A row freed when it
// grows is kept for the next row of its size; the blocks go with the sheet.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "platform/anon_memory.h"

namespace YExcel {

class CellArena final : public std::pmr::memory_resource {
public:
  CellArena() = default;
  CellArena(const CellArena&) = delete;
  CellArena& operator=(const CellArena&) = delete;
  ~CellArena() override = default;

  // About `bytes` of rows are coming: the next block is made at least that large.
  void Expect(std::size_t bytes) { expected_ = bytes; }
  // No more rows are coming at once: helpers still making a block present stop.
  void Settle();

private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  struct Block {
    std::unique_ptr<std::max_align_t[]> heap;  // small blocks
    tessel::platform::AnonymousMemory mapped;  // large ones
    // The helpers making a block made for what a load expects present; declared after the
    // memory, so that they stop before it goes.
    std::unique_ptr<tessel::platform::PagesAhead> ahead;
  };
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  char* base_ = nullptr;  // the current block's start
  tessel::platform::PagesAhead* ahead_ = nullptr;  // its helpers, if any
  std::size_t left_ = 0;
  std::size_t nextBlock_ = std::size_t{64} << 10;
  std::size_t expected_ = 0;
  std::unordered_map<std::size_t, std::vector<void*>> free_;
};

}  // namespace YExcel
