// Files and folders over the Win32 wide-character API.
#include <cstdio>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Builds and inspects paths, handles small whole-file jobs and implements the File class, all on
// Win32 calls. The path helpers report failure with an empty string, the others with false or -1,
// and last_error_text turns the thread's last error into text if it is asked before another call
// replaces it. File owns one handle: open closes any earlier one, and the reads, writes and seeks
// then share that handle's file position.
wchar_t path_separator() { return L'\\'; }

std::wstring temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  // On success n leaves out the terminating zero; for a buffer that is too small it is the size
  // needed, which must not be used as a length.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring folder(buffer, n);
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

std::wstring diagnostics_folder() {
  std::wstring temp = temp_folder();
  if (temp.empty()) return L"c:\\quillet_dbg\\";
  return temp + L"quillet_dbg\\";
}

std::wstring path_join(std::wstring_view folder, std::wstring_view name) {
  auto is_sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  std::wstring out(folder);
  // Exactly one separator ends up at the joint: "a" and "b" give "a\b", and "a\" and "\b" also
  // give "a\b", because the name then loses its first separator. An empty folder leaves the name
  // as it is.
  if (!out.empty() && !is_sep(out.back()) && !name.empty() && !is_sep(name.front())) out += L'\\';
  if (!out.empty() && is_sep(out.back()) && !name.empty() && is_sep(name.front()))
    name.remove_prefix(1);
  out += name;
  return out;
}

std::wstring current_directory() {
  // Asked with no buffer, the call returns the size including the terminating zero; the second
  // call returns the length without it, hence the resize.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  // A drive root such as "C:\" has three characters and keeps its separator, since "C:" alone
  // means the current directory on that drive.
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return dir;
}

bool file_exists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathKind path_kind(const std::wstring& path) {
  // Devices ("NUL", "CON", pipes) open like files; only the handle's type tells them apart.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that cannot be opened, for instance for lack of rights, is not yet missing: the
  // attributes below decide.
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) return PathKind::Other;
  }
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
  if ((a & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
  return PathKind::File;
}

// Hands the path back with its links unresolved.
std::wstring resolve_links(const std::wstring& path) { return path; }

bool replace_file(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  // Write-through holds the return until the move has reached the disk.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string last_error_text() {
  // Read first, because the calls below may overwrite the thread's last error.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast,
  // and LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
  // are no arguments to fill them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  // Codes without a system message still give a usable text, with the number in it.
  if (message.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "system error %lu", static_cast<unsigned long>(code));
    return number;
  }
  return to_utf8(message);
}

bool directory_exists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_directory(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // A plain file of the same name gives the same error code, so an existing folder has to be
  // confirmed.
  return GetLastError() == ERROR_ALREADY_EXISTS && directory_exists(path);
}

bool remove_file(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool append_file(const std::wstring& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone makes every write land at the end of the file, atomically.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty input still creates the file but skips the write; a short write counts as failure.
  bool ok = bytes.empty() ||
            (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size());
  // CloseHandle stands first so that the handle is closed even when the write failed.
  return CloseHandle(h) && ok;
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  File f;
  if (!f.open(path, File::Mode::CreateTruncate)) return false;
  bool ok = f.write(bytes.data(), bytes.size());
  // True needs both the complete write and the flush to disk; the flush is tried even after a
  // failed write.
  return FlushFileBuffers(f.native_handle()) && ok;
}


// Read shares the file with other readers; the other modes ask for reading and writing and share
// with nobody. A mode that is neither CreateTruncate nor CreateNew needs an existing file. After a
// failure the object stays closed, since the earlier handle is already gone.
bool File::open(const std::wstring& path, Mode mode) {
  close();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD share = FILE_SHARE_READ;
  if (mode != Mode::Read) {
    access |= GENERIC_WRITE;
    share = 0;
  }
  if (mode == Mode::CreateTruncate) disposition = CREATE_ALWAYS;
  if (mode == Mode::CreateNew) disposition = CREATE_NEW;
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

void File::close() {
  if (is_open()) CloseHandle(handle_);
  handle_ = invalid_handle();
}

std::int64_t File::read(void* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and the result may be shorter
  // than size.
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  // A pipe whose writing end has closed reports ERROR_BROKEN_PIPE; that is the normal end of the
  // data, so it gives 0 and not -1.
  if (!ReadFile(handle_, buffer, want, &got, nullptr))
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return got;
}

bool File::write(const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    // Large buffers go out in pieces: 2.5 GiB takes at least three writes. A successful write of
    // zero bytes is treated as failure, otherwise the loop would never end.
    if (!WriteFile(handle_, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

bool File::seek(std::int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t File::size() const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(handle_, &s)) return -1;
  return s.QuadPart;
}

bool File::truncate(std::int64_t size) {
  // SetEndOfFile cuts or extends at the current position, so the seek must come first; the
  // position is left at the new end.
  return seek(size) && SetEndOfFile(handle_) != 0;
}

bool File::flush() {
  if (FlushFileBuffers(handle_)) return true;
  // Pipes and consoles hold nothing to put on a disk.
  return GetFileType(handle_) != FILE_TYPE_DISK;
}

}  // namespace tessel::platform
