// Files and folders by wide path. Paths use the target's separator (path_separator()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::platform {

wchar_t path_separator();

// The system's temporary folder with a trailing separator; empty when there is none.
std::wstring temp_folder();
// temp_folder() + "quillet_dbg" + separator, or the fixed fallback when there is no temp folder.
std::wstring diagnostics_folder();

// Joins a folder and a name with exactly one separator between them.
std::wstring path_join(std::wstring_view folder, std::wstring_view name);

// The current directory with no trailing separator (empty on failure).
std::wstring current_directory();

bool file_exists(const std::wstring& path);
// What a path names, links followed: Other is a device, pipe or socket.
enum class PathKind { Missing, File, Folder, Other };
PathKind path_kind(const std::wstring& path);
// The path a chain of symbolic links ends at; the path itself when it is no link.
std::wstring resolve_links(const std::wstring& path);
// Renames `from` over `to` in one step, so that readers of `to` see the old file or the new
// one, never a mix. On POSIX the new file takes the permissions of the one it replaces.
bool replace_file(const std::wstring& from, const std::wstring& to);
// The system's words for why the last failed call of this layer failed, on this thread
// ("No space left on device"): for messages, not for decisions.
std::string last_error_text();
bool directory_exists(const std::wstring& path);
// Creates one folder; an existing folder counts as success.
bool create_directory(const std::wstring& path);
bool remove_file(const std::wstring& path);

// Appends bytes in one write to a file opened for appending (created when missing), shared
// with other writers, so that concurrent appenders never split each other's records.
bool append_file(const std::wstring& path, std::string_view bytes);
bool read_file(const std::wstring& path, std::string& out);
// Creates or truncates the file and writes all of bytes.
bool write_file(const std::wstring& path, std::string_view bytes);

// An open file. Handles are the public API's form: a Win32 HANDLE, or an fd in the pointer.
class File {
public:
  // CreateNew fails when the path exists already (nothing is replaced).
  enum class Mode { Read, ReadWrite, CreateTruncate, CreateNew };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open(const std::wstring& path, Mode mode);
  void close();
  bool is_open() const { return handle_ != invalid_handle(); }

  // Reads up to `size` bytes; returns the count, or -1 on error. 0 means end of file.
  std::int64_t read(void* buffer, std::size_t size);
  // Writes all of `size` bytes; false on any error or short write.
  bool write(const void* buffer, std::size_t size);
  bool seek(std::int64_t offset);
  std::int64_t size() const;  // -1 on error
  bool truncate(std::int64_t size);
  // Puts what was written on the disk (fsync); false when the device reports a failure.
  bool flush();

  void* native_handle() const { return handle_; }
  static void* invalid_handle() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }

private:
  void* handle_ = invalid_handle();
};

}  // namespace tessel::platform
