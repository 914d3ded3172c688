// Files and folders on POSIX. Wide paths are UTF-8 on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/posix/native_path.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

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
  std::optional<std::wstring> dir = environment_variable(L"TMPDIR");
  std::wstring folder = dir && !dir->empty() ? *dir : L"/tmp";
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

std::wstring fallback_diagnostics_parent() { return L"/tmp/"; }

bool is_path_separator(wchar_t c) { return c == L'/'; }

std::wstring current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return from_utf8(buffer);
}

bool file_exists(const std::wstring& path) {
  struct stat st{};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

}  // namespace tessel::platform
