// BSTRs as oleaut32 lays them out: a 32-bit byte length, the text, then one zero code unit.
// The pointer handed out points at the text, just after the length.
//
// Small strings come and go often, so each thread keeps a few freed blocks of each small size
// for the next strings of that size, as oleaut32 does; setting OANOCACHE in the environment
// turns this off, as it does there. A block notes its size class in a hidden word before the
// length, so the class does not rest on a length prefix the caller may have written over.
#include <tessel/win32.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_BSTR_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_BSTR_POISON 1
#endif
#endif

#ifdef TESSEL_BSTR_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// oleaut32 refuses lengths from here on; so does this.
constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;
// The hidden class word, then the length; the text stays 8-byte aligned.
constexpr std::size_t kHeader = 2 * sizeof(std::uint32_t);
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Cached blocks are 16, 32, ... kClasses * 16 bytes long, header and terminator included.
constexpr std::size_t kGranule = 16;
constexpr std::uint32_t kClasses = 8;
constexpr std::uint32_t kUncached = 0;  // the class word of a block of no class
constexpr unsigned kPerClass = 8;

struct Cache {
  void* blocks[kClasses][kPerClass];
  unsigned count[kClasses];
};

void poison(void* block, std::size_t bytes) {
#ifdef TESSEL_BSTR_POISON
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block, (void)bytes;
#endif
}

void unpoison(void* block, std::size_t bytes) {
#ifdef TESSEL_BSTR_POISON
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block, (void)bytes;
#endif
}

// The cache is trivially destructible, so it stays usable until the thread's very end; the
// drain empties it when the thread ends, and from then on blocks go straight to the heap.
enum class CacheState : unsigned char { unused, open, closed };
thread_local Cache cache;
thread_local CacheState cache_state = CacheState::unused;

struct Drain {
  ~Drain() {
    cache_state = CacheState::closed;
    for (std::uint32_t c = 0; c < kClasses; ++c) {
      while (cache.count[c] > 0) {
        void* block = cache.blocks[c][--cache.count[c]];
        unpoison(block, (c + 1) * kGranule);
        std::free(block);
      }
    }
  }
};
thread_local Drain drain;

// True when this thread's cache may be used; the first use arranges for the drain.
bool cache_open() {
  if (cache_state == CacheState::open) return true;
  if (cache_state == CacheState::closed) return false;
  static const bool enabled = std::getenv("OANOCACHE") == nullptr;
  if (!enabled) {
    cache_state = CacheState::closed;
    return false;
  }
  static_cast<void>(&drain);  // constructs it, so that its destructor runs at thread exit
  cache_state = CacheState::open;
  return true;
}

// The class of a block of `total` bytes, or kUncached (class words count from 1).
std::uint32_t class_of(std::size_t total) {
  const std::size_t granules = (total + kGranule - 1) / kGranule;
  return granules <= kClasses ? static_cast<std::uint32_t>(granules) : kUncached;
}

// A block for a string of `total` bytes in all, its class word not yet written.
unsigned char* take_block(std::uint32_t cls, std::size_t total) {
  if (cls == kUncached || !cache_open()) return static_cast<unsigned char*>(std::malloc(total));
  unsigned& n = cache.count[cls - 1];
  if (n == 0) return static_cast<unsigned char*>(std::malloc(cls * kGranule));
  void* block = cache.blocks[cls - 1][--n];
  unpoison(block, cls * kGranule);
  return static_cast<unsigned char*>(block);
}

void give_block(unsigned char* block) {
  std::uint32_t cls;
  std::memcpy(&cls, block, sizeof cls);
  if (cls != kUncached && cls <= kClasses && cache_open()) {
    unsigned& n = cache.count[cls - 1];
    if (n < kPerClass) {
      cache.blocks[cls - 1][n++] = block;
      poison(block, cls * kGranule);
      return;
    }
  }
  std::free(block);
}

std::uint32_t byte_length(BSTR text) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(text) - kPrefix, sizeof n);
  return n;
}

// A string of `bytes` bytes, copied from `source` when it is not null, else zeroed.
BSTR allocate(const void* source, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  const std::size_t total = kHeader + bytes + sizeof(OLECHAR);
  const std::uint32_t cls = class_of(total);
  unsigned char* block = take_block(cls, total);
  if (block == nullptr) return nullptr;
  const auto n = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &cls, sizeof cls);
  std::memcpy(block + kHeader - kPrefix, &n, sizeof n);
  if (source != nullptr)
    std::memcpy(block + kHeader, source, bytes);
  else
    std::memset(block + kHeader, 0, bytes);
  block[kHeader + bytes] = 0;
  block[kHeader + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + kHeader);
}

std::size_t units(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return allocate(text, units(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return allocate(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return allocate(bytes, length); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (target == nullptr) return 0;
  BSTR fresh = allocate(text, std::size_t{length} * sizeof(OLECHAR));
  if (fresh == nullptr) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return 0;
  if (text == nullptr) {
    SysFreeString(*target);
    *target = nullptr;
    return 1;
  }
  return SysReAllocStringLen(target, text, static_cast<UINT>(units(text)));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) give_block(reinterpret_cast<unsigned char*>(text) - kHeader);
}

UINT SysStringLen(BSTR text) {
  return text == nullptr ? 0 : byte_length(text) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : byte_length(text); }

}  // extern "C"
