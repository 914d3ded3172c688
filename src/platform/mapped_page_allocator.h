// An allocator for byte buffers that may grow to many megabytes (a compound file's stream
// contents): blocks of 2 MiB and more are mapped on their own, so that they go back to the
// system whole when freed; smaller ones come from the heap.
#pragma once

#include <cstddef>
#include <new>

#include "platform/anon_memory.h"

namespace tessel::platform {

template <class T>
struct MappedPageAllocator {
  using value_type = T;
  static constexpr std::size_t kMapped = std::size_t{2} << 20;

  MappedPageAllocator() = default;
  template <class U>
  MappedPageAllocator(const MappedPageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) return static_cast<T*>(::operator new(bytes));
    void* p = map_pages(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped)
      ::operator delete(p);
    else
      unmap_pages(p, bytes);
  }

  template <class U>
  bool operator==(const MappedPageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tessel::platform
