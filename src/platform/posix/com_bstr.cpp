// BSTRs as oleaut32 lays them out: a 32-bit byte length, the text, then one zero code unit.
// The pointer handed out points at the text, just after the length.
#include <tessel/win32.h>

#include <cstdlib>
#include <cstring>

namespace {

// oleaut32 refuses lengths from here on; so does this.
constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t byte_length(BSTR text) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(text) - kPrefix, sizeof n);
  return n;
}

// A string of `bytes` bytes, copied from `source` when it is not null, else zeroed.
BSTR allocate(const void* source, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto n = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &n, sizeof n);
  if (source != nullptr)
    std::memcpy(block + kPrefix, source, bytes);
  else
    std::memset(block + kPrefix, 0, bytes);
  block[kPrefix + bytes] = 0;
  block[kPrefix + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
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
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text) {
  return text == nullptr ? 0 : byte_length(text) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : byte_length(text); }

}  // extern "C"
