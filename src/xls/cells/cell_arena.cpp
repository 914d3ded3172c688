// A worksheet's row storage: bump allocation from blocks that double in size up to 32 MiB,
// those of 2 MiB and more mapped on their own.
#include "xls/cells/cell_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace YExcel {
namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kMapped = std::size_t{2} << 20;
constexpr std::size_t kLargestBlock = std::size_t{32} << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t to) {
  if (bytes > static_cast<std::size_t>(-1) - to) throw std::bad_alloc();
  return (bytes + to - 1) / to * to;
}

}  // namespace

// Pieces are cut at their own alignment, not at the largest: rows of an odd number of cells
// then lie one after another, with no padding between them.
void* CellArena::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment > kAlign) throw std::bad_alloc();
  bytes = RoundUp(std::max<std::size_t>(bytes, 1), alignment);
  auto reuse = free_.find(bytes);
  if (reuse != free_.end() && !reuse->second.empty() &&
      reinterpret_cast<std::uintptr_t>(reuse->second.back()) % alignment == 0) {
    void* p = reuse->second.back();
    reuse->second.pop_back();
    return p;
  }
  const std::size_t pad = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
  if (left_ >= pad + bytes) {
    next_ += pad;
    left_ -= pad;
  } else {
    Settle();
    std::size_t size = std::max({nextBlock_, bytes, expected_});
    size = RoundUp(size, size >= kMapped ? kMapped : kAlign);
    Block block;
    char* base;
    if (size >= kMapped) {
      // No large pages asked for: on a machine that gives idle memory back to its host, a
      // fresh large page costs more to clear than the small page faults it saves, and a
      // workbook is mostly loaded cold.
      if (!block.mapped.map(size)) throw std::bad_alloc();
      base = static_cast<char*>(block.mapped.data());
      // A block made for what a load expects is filled at once, in order: helpers make its
      // pages present ahead of the filling, as far as the load expects (the rest of the
      // block may never be written).
      if (size == RoundUp(expected_, kMapped)) {
        block.ahead = std::make_unique<tessel::platform::PagesAhead>();
        block.ahead->start(base, expected_);
      }
    } else {
      // max_align_t is larger than its alignment (32 bytes against 16 here): count whole
      // elements that cover the block.
      block.heap.reset(new std::max_align_t[RoundUp(size, sizeof(std::max_align_t)) /
                                            sizeof(std::max_align_t)]);
      base = reinterpret_cast<char*>(block.heap.get());
    }
    blocks_.push_back(std::move(block));
    ahead_ = blocks_.back().ahead.get();
    next_ = base;
    base_ = base;
    left_ = size;
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    expected_ = 0;
  }
  void* p = next_;
  next_ += bytes;
  left_ -= bytes;
  if (ahead_ != nullptr) ahead_->reach(static_cast<std::size_t>(next_ - base_));
  return p;
}

void CellArena::Settle() {
  if (ahead_ != nullptr) ahead_->finish();
  ahead_ = nullptr;
}

void CellArena::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  bytes = RoundUp(std::max<std::size_t>(bytes, 1), alignment);
  // Losing a freed row to a failed insertion only leaves it unused until the sheet goes.
  try {
    free_[bytes].push_back(p);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace YExcel
