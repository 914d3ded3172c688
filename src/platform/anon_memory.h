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
  // Asks for large pages behind the mapping where the system offers them on request (Linux's
  // transparent huge pages): a buffer of many megabytes then takes a few page faults to fill
  // instead of thousands. Only a hint; without it the memory is the same.
  void prefer_large_pages();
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

// Zero-filled read-write pages of their own for `size` bytes, with large pages requested as
// prefer_large_pages() asks for them; null when the system cannot provide them. Given back
// with unmap_pages and the same size.
void* map_pages(std::size_t size);
void unmap_pages(void* pages, std::size_t size);

}  // namespace tessel::platform
