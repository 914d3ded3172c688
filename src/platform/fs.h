// Files and folders by wide path. Paths use the target's separator (path_separator()).
// The one file service is the handle functions of handle.h; File owns one such handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handle.h"

namespace tessel::platform {

wchar_t path_separator();

// The system's temporary folder with a trailing separator; empty when there is none.
std::wstring temp_folder();
// temp_folder() + "quillet_dbg" + separator, or the fixed fallback when there is no temp folder.
std::wstring diagnostics_folder();
// Where the diagnostics folder goes when there is no temporary folder (backend).
std::wstring fallback_diagnostics_parent();

// Joins a folder and a name with exactly one separator between them (either separator counts
// where the target has two).
//   ("a", "b") => "a/b"   ("a/", "/b") => "a/b"   ("", "b") => "b"   ("a", "") => "a"
std::wstring path_join(std::wstring_view folder, std::wstring_view name);
// Whether c separates path components on this target ('/' everywhere, '\\' too on Windows).
bool is_path_separator(wchar_t c);

// The current directory with no trailing separator (empty on failure).
std::wstring current_directory();

bool file_exists(const std::wstring& path);
// What a path names, links followed: Other is a device, pipe or socket.
enum class PathKind { Missing, File, Folder, Other };
PathKind path_kind(const std::wstring& path);
// The path a chain of symbolic links ends at; the path itself when it is no link.
std::wstring resolve_links(const std::wstring& path);
// The system's words for why the last failed call of this layer failed, on this thread
// ("No space left on device"): for messages, not for decisions.
std::string last_error_text();
bool directory_exists(const std::wstring& path);
// Creates one folder; an existing folder counts as success.
bool create_directory(const std::wstring& path);
bool remove_file(const std::wstring& path);
// Puts `from` in the place of `to` in one step, replacing a file that is there, so that
// readers of `to` see the old file or the new one, never a mix; the rename is on the disk when
// it returns. On POSIX the new file takes the permissions of the one it replaces. False
// (nothing changed) when the system refuses.
bool replace_file(const std::wstring& from, const std::wstring& to);

// Appends bytes in one write to a file opened for appending (created when missing), shared
// with other writers, so that concurrent appenders never split each other's records.
bool append_file(const std::wstring& path, std::string_view bytes);
bool read_file(const std::wstring& path, std::string& out);
// Creates or truncates the file and writes all of bytes.
bool write_file(const std::wstring& path, std::string_view bytes);

// An open file: the owner of one handle (see handle.h), closed when the object goes.
class File {
public:
  using Mode = FileMode;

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
  // Puts what was written on the disk (fsync); false when the device reports a failure. Pipes,
  // terminals and devices hold nothing to put on a disk and always succeed.
  bool flush();

  void* native_handle() const { return handle_; }
  static void* invalid_handle() { return invalid_file_handle(); }

private:
  void* handle_ = invalid_handle();
};

}  // namespace tessel::platform
