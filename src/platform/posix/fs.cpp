// Files and folders on POSIX. Wide paths are UTF-8 on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/posix/native_path.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
void* handle_of(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string native_path(const std::wstring& path) { return to_utf8(path); }

wchar_t path_separator() { return L'/'; }

std::wstring temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring folder = from_utf8(dir != nullptr && *dir != '\0' ? dir : "/tmp");
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

std::wstring diagnostics_folder() {
  std::wstring temp = temp_folder();
  if (temp.empty()) return L"/tmp/quillet_dbg/";
  return temp + L"quillet_dbg/";
}

std::wstring path_join(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'/' && !name.empty() && name.front() != L'/') out += L'/';
  if (!out.empty() && out.back() == L'/' && !name.empty() && name.front() == L'/')
    name.remove_prefix(1);
  out += name;
  return out;
}

std::wstring current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return from_utf8(buffer);
}

bool file_exists(const std::wstring& path) {
  struct stat st{};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PathKind path_kind(const std::wstring& path) {
  struct stat st{};
  if (::stat(native_path(path).c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

std::wstring resolve_links(const std::wstring& path) {
  const std::string native = native_path(path);
  struct stat st{};
  if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string at = native;
  // A link to a link: follow each hop by its own text, so that a dangling end still names
  // the file to create. Forty hops is the kernel's own limit.
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return from_utf8(at);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return from_utf8(at);
    std::string next(target, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      const std::size_t slash = at.rfind('/');
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
    }
    at = next;
  }
  return from_utf8(at);
}

bool replace_file(const std::wstring& from, const std::wstring& to) {
  const std::string source = native_path(from);
  const std::string target = native_path(to);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) ::chmod(source.c_str(), st.st_mode & 07777);
  return ::rename(source.c_str(), target.c_str()) == 0;
}

std::string last_error_text() { return std::strerror(errno); }

bool directory_exists(const std::wstring& path) {
  struct stat st{};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool create_directory(const std::wstring& path) {
  std::string p = native_path(path);
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return errno == EEXIST && directory_exists(path);
}

bool remove_file(const std::wstring& path) { return ::unlink(native_path(path).c_str()) == 0; }

bool append_file(const std::wstring& path, std::string_view bytes) {
  int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // O_APPEND makes each write() land whole at the end, even with other processes appending.
  bool ok = true;
  if (!bytes.empty()) {
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(bytes.size());
    if (ok == false && n > 0)
      ok = write_all(fd, bytes.data() + n, bytes.size() - static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  File f;
  if (!f.open(path, File::Mode::CreateTruncate)) return false;
  bool ok = f.write(bytes.data(), bytes.size());
  int fd = fd_of(f.native_handle());
  ok = ok && ::fsync(fd) == 0;
  return ok;
}


bool File::open(const std::wstring& path, Mode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = ::open(native_path(path).c_str(), flags, 0666);
  if (fd < 0) return false;
  handle_ = handle_of(fd);
  return true;
}

void File::close() {
  if (is_open()) ::close(fd_of(handle_));
  handle_ = invalid_handle();
}

std::int64_t File::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool File::write(const void* buffer, std::size_t size) {
  return write_all(fd_of(handle_), static_cast<const char*>(buffer), size);
}

bool File::seek(std::int64_t offset) {
  return ::lseek(fd_of(handle_), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t File::size() const {
  struct stat st{};
  if (::fstat(fd_of(handle_), &st) != 0) return -1;
  return st.st_size;
}

bool File::truncate(std::int64_t size) { return ::ftruncate(fd_of(handle_), size) == 0; }

bool File::flush() {
  if (::fsync(fd_of(handle_)) == 0) return true;
  // Pipes and terminals hold nothing to put on a disk.
  return errno == EINVAL || errno == EROFS;
}

}  // namespace tessel::platform
