// Files that may hold secrets (crash dumps, reports, their archives), made so that an existing
// file of the same name is replaced only by a complete new one: the bytes go to a new file
// beside it, readable by the owner alone on POSIX (mode 0600), which commit() renames over the
// name. Nothing here allocates, so a crash handler may use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::platform {

class PrivateFile {
public:
  // Room for a path of 259 characters and its temporary suffix.
  static constexpr std::size_t kMaxPath = 260;

  enum class Sharing {
    Exclusive,  // nobody else may open it while it is written (Windows)
    ReadWrite,  // others may read and write it meanwhile (Windows)
  };

  PrivateFile() = default;
  ~PrivateFile() { abandon(); }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  // Creates the new file for `path`. False, with nothing made, when the path is too long or
  // the file cannot be made (a missing folder, no access).
  bool create(const wchar_t* path, Sharing sharing);
  bool is_open() const { return handle_ != invalid(); }
  // The open file in the public API's handle form (a Win32 HANDLE, or an fd in the pointer).
  void* native_handle() const { return handle_; }
  // Writes all of `size` bytes; false on any error or short write (a full disk).
  bool write(const void* data, std::size_t size);
  // Flushes, closes and renames the file over its path. False, with the new file removed and
  // the old one left as it was, when any of that fails.
  bool commit();
  // Closes and removes the new file.
  void abandon();

private:
  // Keeps `path` and names the new file beside it, "<path>.~<process>-<n>.tmp" (n counts the
  // files this process made). False when either does not fit. Shared by both targets' create().
  bool prepare(const wchar_t* path, std::uint64_t process);
  static void* invalid() { return reinterpret_cast<void*>(static_cast<std::ptrdiff_t>(-1)); }

  void* handle_ = invalid();
  wchar_t path_[kMaxPath] = {};
  wchar_t temp_[kMaxPath + 32] = {};
};

}  // namespace tessel::platform
