// Raw handles over the Win32 file API.
#include "platform/handle.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// 100-nanosecond intervals between 1 January 1601 and 1 January 1970.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;

std::int64_t unix_seconds(const FILETIME& t) {
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  // One tick before 1970 makes since -1, and (1 + 9999999) / 10000000 is 1, so the result is -1;
  // plain division would give 0.
  std::int64_t since = ticks - kUnixEpochAsFileTime;
  // Round towards minus infinity, so that times before 1970 stay before it.
  return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

}  // namespace

// Failure comes back as INVALID_HANDLE_VALUE, not null, so test it with is_usable_handle. The
// caller owns the handle. Others may read the file meanwhile but not open it for writing.
void* open_file_for_reading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Empties an existing file and shares it with nobody while the handle is open.
void* create_file_for_writing(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void close_handle(void* handle) {
  // The test lets callers pass on the result of a failed open, as same_file does.
  if (is_usable_handle(handle)) CloseHandle(handle);
}

std::int64_t read_handle(void* handle, void* buffer, std::size_t size) {
  // One call reads at most 1 GiB; a caller that needs more has to repeat it.
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(handle, buffer, want, &got, nullptr))
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return got;
}

// Returns how many bytes were written; a count below size means that a write failed or made no
// progress.
std::size_t write_handle(void* handle, const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    std::size_t left = size - done;
    DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, p + done, chunk, &written, nullptr) || written == 0) break;
    done += written;
  }
  return done;
}

bool handle_position(void* handle, std::uint64_t& position) {
  // SetFilePointer's answer for pipes and character devices means nothing.
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  // A move by zero from the current position changes nothing but reports where the handle stands.
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(handle, zero, &at, FILE_CURRENT) || at.QuadPart < 0) return false;
  position = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

bool seek_handle(void* handle, std::uint64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  // Positions from 2^63 upwards turn negative in the signed type and are refused before the call.
  return to.QuadPart >= 0 && SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

bool handle_info(void* handle, HandleInfo& info) {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(handle, &fi)) return false;
  // Cleared only after the query succeeded, so a failure leaves the caller's info untouched.
  info = HandleInfo{};
  info.attributes = fi.dwFileAttributes;
  info.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  info.modified = unix_seconds(fi.ftLastWriteTime);
  info.accessed = unix_seconds(fi.ftLastAccessTime);
  info.created = unix_seconds(fi.ftCreationTime);
  info.volume = fi.dwVolumeSerialNumber;
  // The index identifies a file only together with the volume; same_file compares both.
  info.index = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  // Directories opened with backup semantics are also of the disk type, so the attribute has to
  // rule them out.
  info.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
}

std::int64_t unix_time_now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return unix_seconds(now);
}

// The caller must close both ends. Null security attributes make them non-inheritable, so a child
// process does not receive them by itself. The outputs are set only on success.
bool create_pipe(void*& read_end, void*& write_end) {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) return false;
  read_end = r;
  write_end = w;
  return true;
}

}  // namespace tessel::platform
