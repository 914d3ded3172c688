// Anonymous memory that the library maps for itself (a page-file-backed mapping on Windows).
#pragma once

#include <cstddef>

namespace tessel::platform {

// Read-write, zero-filled memory of `size` bytes, unmapped when the object goes.
class AnonymousMemory {
public:
  AnonymousMemory() = default;
  ~AnonymousMemory();
  AnonymousMemory(AnonymousMemory&& other) noexcept;
  AnonymousMemory& operator=(AnonymousMemory&& other) noexcept;
  AnonymousMemory(const AnonymousMemory&) = delete;
  AnonymousMemory& operator=(const AnonymousMemory&) = delete;

  // False when the system cannot provide it (nothing is then mapped).
  bool map(std::size_t size);
  void unmap();
  // The whole pages inside [offset, offset + size) are not needed any more: their memory goes
  // back to the system (what they read afterwards is unspecified). Only a hint.
  void discard(std::size_t offset, std::size_t size);

  void* data() const { return base_; }
  std::size_t size() const { return size_; }

private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // the mapping object behind the view, where the system has one
};

// Makes the pages of fresh memory present on a few helper threads while one writer fills it
// from its start on: the system gives a process its pages one fault at a time, faults on
// several processors at once cost less time than one after another, and the writer's own
// work then goes on beside them. The memory is cut into pieces; each is made present by a
// helper or, when the writer reaches it first, left to the writer, so that no helper ever
// writes where the writer has (a helper writes zeros, as fresh pages hold, and only before the
// writer is let past its piece). Only worth it for memory of many megabytes; without helper
// threads the writer simply faults every page itself.
class PagesAhead {
public:
  PagesAhead() = default;
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead() { finish(); }

  // Helpers start on the `size` bytes at `p` (fresh memory, not written yet).
  void start(void* p, std::size_t size);
  // The writer is about to write below `offset`: returns once no helper is still at work
  // there. Offsets only grow; those already reached return at once.
  void reach(std::size_t offset) {
    if (offset > reached_) wait_for(offset);
  }
  // The helpers stop where they are and are joined; what they left is the writer's.
  void finish();

private:
  void wait_for(std::size_t offset);
  void help();
  struct State;
  State* state_ = nullptr;
  std::size_t reached_ = 0;  // the writer may write below this
};

// Makes the pages of [p, p + size) (page-aligned, fresh memory about to be filled) present in
// one call where the system has one, instead of a fault for each page as it is first written.
// Only a hint: nothing happens where the system cannot.
void populate(void* p, std::size_t size);

// Zero-filled read-write pages of their own for `size` bytes; null when the system cannot
// provide them. Given back with unmap_pages and the same size. No large pages are asked for:
// on a machine that gives idle memory back to its host, clearing a fresh large page costs more
// than the small faults it saves, and most of this memory is filled once.
void* map_pages(std::size_t size);
// The whole pages inside [p, p + size) of such pages are not needed any more: their memory goes
// back to the system (what they read afterwards is unspecified). Only a hint.
void discard_pages(void* p, std::size_t size);
// As map_pages, at an address that is a multiple of `size` (a power of two, whole pages).
void* map_aligned_pages(std::size_t size);
void unmap_pages(void* pages, std::size_t size);

}  // namespace tessel::platform
