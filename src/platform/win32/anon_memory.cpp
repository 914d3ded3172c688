// Anonymous memory on Windows: a mapping backed by the page file, viewed for full access.
#include <cstdint>

#include "platform/anon_memory.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

bool AnonymousMemory::map(std::size_t size) {
  unmap();
  if (size == 0) return false;
  std::uint64_t wide = size;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(wide >> 32),
                                      static_cast<DWORD>(wide & 0xFFFFFFFFu), nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  base_ = view;
  size_ = size;
  mapping_ = mapping;
  return true;
}

void AnonymousMemory::discard(std::size_t offset, std::size_t size) {
  if (base_ == nullptr || offset >= size_) return;
  if (size > size_ - offset) size = size_ - offset;
  discard_pages(static_cast<char*>(base_) + offset, size);
}

// Pages that are not locked leave the working set when unlocked; the memory keeps them.
void discard_pages(void* p, std::size_t size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::uintptr_t page = info.dwPageSize;
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (from + page - 1) / page * page;
  const std::uintptr_t end = (from + size) / page * page;
  if (end > begin) VirtualUnlock(reinterpret_cast<void*>(begin), end - begin);
}

void AnonymousMemory::unmap() {
  if (base_ != nullptr) UnmapViewOfFile(base_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  base_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
}

// Windows gives committed pages on first touch, without a call to ask for them earlier.
void populate(void*, std::size_t) {}

void* map_pages(std::size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* map_aligned_pages(std::size_t size) {
  if (size == 0 || (size & (size - 1)) != 0) return nullptr;
  // An aligned address inside a reservation of twice the size, taken once the reservation is
  // let go; another thread may take that room meanwhile, so a few tries.
  for (int attempt = 0; attempt < 16; ++attempt) {
    void* span = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
    if (span == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(span);
    void* aligned = reinterpret_cast<void*>(start + (size - start % size) % size);
    VirtualFree(span, 0, MEM_RELEASE);
    if (void* p = VirtualAlloc(aligned, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) return p;
  }
  return nullptr;
}

void unmap_pages(void* pages, std::size_t) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace tessel::platform
