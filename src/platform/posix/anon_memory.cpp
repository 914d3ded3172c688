// Anonymous memory on POSIX: a private anonymous mmap.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/anon_memory.h"

namespace tessel::platform {

bool AnonymousMemory::map(std::size_t size) {
  // The old mapping goes first, so a zero size or a failed mmap leaves the object empty.
  unmap();
  if (size == 0) return false;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  base_ = p;
  size_ = size;
  return true;
}

void AnonymousMemory::discard(std::size_t offset, std::size_t size) {
  if (base_ == nullptr || offset >= size_) return;
  // The size is clamped by subtraction, so a huge value cannot overflow: with size_ 8192, offset
  // 4096 and size 10000, 4096 bytes are passed on.
  discard_pages(static_cast<char*>(base_) + offset, std::min(size, size_ - offset));
}

void discard_pages(void* p, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  // Rounds inward, so that bytes sharing a page with the range's neighbours are kept. With
  // 4096-byte pages, address 1000 and size 10000 give 4096 to 8192, a single page; a range that
  // covers no whole page is left alone.
  const std::uintptr_t begin = (from + page - 1) / page * page;
  const std::uintptr_t end = (from + size) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void AnonymousMemory::unmap() {
  if (base_ != nullptr) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
}

void populate(void* p, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  // Linux 5.14 on; older kernels refuse the advice and the pages come one fault at a time.
  ::madvise(p, size, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)size;
#endif
}

void* map_pages(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return p;
}

void* map_aligned_pages(std::size_t size) {
  // Only powers of two pass: 4096 & 4095 is 0, while 6144 & 6143 is 4096.
  if (size == 0 || (size & (size - 1)) != 0) return nullptr;
  // Twice the size mapped, then all but an aligned part of it given back.
  char* span = static_cast<char*>(map_pages(2 * size));
  if (span == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(span);
  // For size 0x10000 and a span starting 0x3000 past a boundary, this skips 0xD000 bytes; 0x3000
  // are then left over at the end. The outer remainder makes the skip 0 when the span is already
  // aligned.
  char* aligned = span + ((size - start % size) % size);
  if (aligned > span) ::munmap(span, static_cast<std::size_t>(aligned - span));
  if (span + 2 * size > aligned + size) ::munmap(aligned + size, static_cast<std::size_t>(span + 2 * size - (aligned + size)));
  return aligned;
}

void unmap_pages(void* pages, std::size_t size) {
  if (pages != nullptr) ::munmap(pages, size);
}

}  // namespace tessel::platform
