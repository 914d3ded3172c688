// Raw file handles in the public API's form (a Win32 HANDLE, or an fd in the pointer): opening,
// reading, writing, positions and file information, for callers that hold handles of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel::platform {

inline void* invalid_file_handle() {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
}
// Neither null nor the invalid handle. Says nothing about whether the handle is open.
inline bool is_usable_handle(void* handle) {
  return handle != nullptr && handle != invalid_file_handle();
}

// An existing file for reading, shared with other readers; folders are refused. Returns the
// invalid handle on failure.
void* open_file_for_reading(const std::wstring& path);
// Creates or replaces a file for writing, not shared. Returns the invalid handle on failure.
void* create_file_for_writing(const std::wstring& path);
void close_handle(void* handle);

// Reads up to `size` bytes: the count, 0 at the end, -1 on error. The end of a pipe whose
// writer has gone is the end of the input, not an error.
std::int64_t read_handle(void* handle, void* buffer, std::size_t size);
// Writes all of `size` bytes unless the handle fails; returns how many were written. A pipe
// whose reader has gone gives a short count, never a signal to the process.
std::size_t write_handle(void* handle, const void* buffer, std::size_t size);

// The current position; false when the handle cannot seek (a pipe, a terminal).
bool handle_position(void* handle, std::uint64_t& position);
bool seek_handle(void* handle, std::uint64_t position);

struct HandleInfo {
  std::uint32_t attributes = 0;  // MS-DOS attribute bits (read-only 0x01, folder 0x10, ...)
  std::uint64_t size = 0;
  // Seconds since 1 January 1970, UTC.
  std::int64_t modified = 0;
  std::int64_t accessed = 0;
  std::int64_t created = 0;
  // Which file this is: equal pairs name the same file.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  // A file on a disk, as opposed to a device, pipe or folder.
  bool regular = false;
};
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeDirectory = 0x10;

bool handle_info(void* handle, HandleInfo& info);

// The current time in seconds since 1 January 1970, UTC.
std::int64_t unix_time_now();

// An anonymous pipe: bytes written to `write_end` come out of `read_end`.
bool create_pipe(void*& read_end, void*& write_end);

}  // namespace tessel::platform
