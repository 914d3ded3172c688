// Anonymous memory on POSIX: a private anonymous mmap.
#include <sys/mman.h>

#include "platform/anon_memory.h"

namespace tessel::platform {

bool AnonymousMemory::map(std::size_t size) {
  unmap();
  if (size == 0) return false;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  base_ = p;
  size_ = size;
  return true;
}

void AnonymousMemory::prefer_large_pages() {
#if defined(MADV_HUGEPAGE)
  if (base_ != nullptr) ::madvise(base_, size_, MADV_HUGEPAGE);
#endif
}

void AnonymousMemory::unmap() {
  if (base_ != nullptr) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace tessel::platform
