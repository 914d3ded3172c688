// Private files over Win32: a new file beside the target (CREATE_NEW), flushed and moved over
// it with MoveFileExW. The owner's default access applies, as for any file the process makes.
#include <atomic>
#include <cstdint>

#include "platform/private_file.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

bool append_suffix(wchar_t* to, std::size_t used, std::size_t room) {
  static std::atomic<unsigned> counter{0};
  wchar_t suffix[40];
  std::size_t n = 0;
  auto put_number = [&](std::uint64_t v) {
    wchar_t digits[20];
    std::size_t d = 0;
    do {
      digits[d++] = static_cast<wchar_t>(L'0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (d > 0) suffix[n++] = digits[--d];
  };
  suffix[n++] = L'.';
  suffix[n++] = L'~';
  put_number(GetCurrentProcessId());
  suffix[n++] = L'-';
  put_number(counter.fetch_add(1, std::memory_order_relaxed));
  for (const wchar_t* t = L".tmp"; *t != 0; ++t) suffix[n++] = *t;
  if (used + n >= room) return false;
  for (std::size_t i = 0; i < n; ++i) to[used + i] = suffix[i];
  to[used + n] = 0;
  return true;
}

}  // namespace

bool PrivateFile::create(const wchar_t* path, Sharing sharing) {
  abandon();
  if (path == nullptr || *path == 0) return false;
  std::size_t len = 0;
  while (path[len] != 0) {
    if (len + 1 >= kMaxPath) return false;
    ++len;
  }
  for (std::size_t i = 0; i <= len; ++i) path_[i] = temp_[i] = path[i];
  if (!append_suffix(temp_, len, sizeof temp_ / sizeof temp_[0])) return false;
  DWORD share = sharing == Sharing::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  HANDLE h = CreateFileW(temp_, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

bool PrivateFile::write(const void* data, std::size_t size) {
  if (!is_open()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(handle_, p, want, &done, nullptr) || done == 0) return false;
    p += done;
    size -= done;
  }
  return true;
}

bool PrivateFile::commit() {
  if (!is_open()) return false;
  bool ok = FlushFileBuffers(handle_) != 0;
  ok = CloseHandle(handle_) != 0 && ok;
  handle_ = invalid();
  ok = ok && MoveFileExW(temp_, path_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temp_);
  temp_[0] = 0;
  return ok;
}

void PrivateFile::abandon() {
  if (!is_open()) return;
  CloseHandle(handle_);
  handle_ = invalid();
  DeleteFileW(temp_);
  temp_[0] = 0;
}

}  // namespace tessel::platform
