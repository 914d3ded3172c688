// Files and folders on POSIX. Wide paths are UTF-8 on disk, other bytes escaped (native_path.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/posix/native_path.h"
#include "platform/posix/write_all.h"
#include "platform/text.h"

namespace tessel::platform {
// Wraps the POSIX file calls for wide paths, converting on the way in with native_path and on the
// way out with from_native_path. Failure shows in the return value, and last_error_text describes
// errno, so it has to be asked before another call changes that. Changes to files go through
// replace_file, which swaps a finished file into place, and append_file, which adds to the end.
std::string native_path(const std::wstring& path) {
  std::string bytes;
  to_utf8_escaped(path, bytes);
  return bytes;
}

std::wstring from_native_path(std::string_view bytes) { return from_utf8_escaped(bytes); }

wchar_t path_separator() { return L'/'; }

std::wstring temp_folder() {
  std::optional<std::wstring> dir = environment_variable(L"TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would become "/".
  std::wstring folder = dir && !dir->empty() ? *dir : L"/tmp";
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

std::wstring fallback_diagnostics_parent() { return L"/tmp/"; }

bool is_path_separator(wchar_t c) { return c == L'/'; }

std::wstring current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return from_native_path(buffer);
}

bool file_exists(const std::wstring& path) {
  struct stat st{};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Links are followed, so a dangling link is Missing; so is a path that stat can't reach for other
// reasons.
PathKind path_kind(const std::wstring& path) {
  struct stat st{};
  if (::stat(native_path(path).c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

// Follows links in the last component; a path that isn't itself a link comes back unchanged.
std::wstring resolve_links(const std::wstring& path) {
  const std::string native = native_path(path);
  struct stat st{};
  if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string at = native;
  // A link to a link: follow each hop by its own text, so that a dangling end still names
  // the file to create. Forty hops is the kernel's own limit.
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return from_native_path(at);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return from_native_path(at);
    // readlink writes no terminating zero, so the length comes from n.
    std::string next(target, static_cast<std::size_t>(n));
    // A relative target counts from the folder of the link: "/a/b" leading to "c" gives "/a/c".
    if (next.empty() || next[0] != '/') {
      const std::size_t slash = at.rfind('/');
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
    }
    at = next;
  }
  return from_native_path(at);
}

std::string last_error_text() { return std::strerror(errno); }

bool directory_exists(const std::wstring& path) {
  struct stat st{};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool create_directory(const std::wstring& path) {
  std::string p = native_path(path);
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // An existing folder is success, but a file of the same name is not.
  return errno == EEXIST && directory_exists(path);
}

bool remove_file(const std::wstring& path) { return ::unlink(native_path(path).c_str()) == 0; }

bool replace_file(const std::wstring& from, const std::wstring& to) {
  const std::string source = native_path(from);
  const std::string target = native_path(to);
  struct stat st{};
  // The mode is copied before the rename, so the new file doesn't appear under the target's name
  // with other permissions.
  if (::stat(target.c_str(), &st) == 0) ::chmod(source.c_str(), st.st_mode & 07777);
  if (::rename(source.c_str(), target.c_str()) != 0) return false;
  // The rename is durable once the folder that holds the name is.
  const std::size_t slash = target.rfind('/');
  // "/a/x" gives "/a", "/x" gives "/", and "x" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  // The rename has already taken effect, so a folder that can't be opened or synced doesn't turn
  // this into a failure.
  return true;
}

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
  // close comes first in the test so that the descriptor is released after a failed write too; its
  // own error also counts.
  return ::close(fd) == 0 && ok;
}

}  // namespace tessel::platform
