// Private files over Win32: a new file beside the target (CREATE_NEW), flushed and moved over
// it with MoveFileExW. The owner's default access applies, as for any file the process makes.
#include <cstdint>

#include "platform/private_file.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

bool PrivateFile::create(const wchar_t* path, Sharing sharing) {
  abandon();
  if (!prepare(path, GetCurrentProcessId())) return false;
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
