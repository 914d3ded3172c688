// Private files on POSIX: O_EXCL with mode 0600 under a name beside the target, fsync, rename.
// Paths are converted to UTF-8 on the stack so that nothing is allocated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>

#include "platform/private_file.h"
#include "platform/posix/write_all.h"

namespace tessel::platform {
namespace {

// Writes a file under a temporary name and moves it onto its target only once it is complete.
// create opens the temporary file, write appends to it, and commit flushes, closes and renames it.
// abandon closes and removes it instead, and create calls it first so that an unfinished file is
// not left behind. The open descriptor lives in handle_ as a pointer-sized integer, and temp_
// names the file to rename or unlink.
constexpr std::size_t kNativeMax = PrivateFile::kMaxPath * 4 + 64;

int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
void* handle_of(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }

// Wide text to UTF-8 in `out`; false when it does not fit.
bool to_native(const wchar_t* path, char (&out)[kNativeMax]) {
  std::size_t n = 0;
  for (; *path != 0; ++path) {
    std::uint32_t c = static_cast<std::uint32_t>(*path);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char bytes[4];
    std::size_t len;
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      len = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | c >> 6);
      // The lead byte takes the high bits and each following byte six more: 0xE9 gives 0xC0 | 3 =
      // 0xC3, then 0x80 | 0x29 = 0xA9.
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | c >> 12);
      bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | c >> 18);
      bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
      len = 4;
    }
    // With >= rather than >, one byte stays free for the terminator.
    if (n + len >= kNativeMax) return false;
    for (std::size_t i = 0; i < len; ++i) out[n++] = bytes[i];
  }
  out[n] = 0;
  return true;
}

}  // namespace

bool PrivateFile::create(const wchar_t* path, Sharing) {
  abandon();
  if (!prepare(path, static_cast<std::uint64_t>(::getpid()))) return false;
  char native[kNativeMax];
  if (!to_native(temp_, native)) return false;
  int fd;
  do {
    fd = ::open(native, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // handle_ stays closed here, so a later abandon does not unlink a file that O_EXCL found already
  // there.
  if (fd < 0) return false;
  handle_ = handle_of(fd);
  return true;
}

// A failed write leaves the file open and commit is not told of it, so the caller has to abandon
// the file.
bool PrivateFile::write(const void* data, std::size_t size) {
  return is_open() && write_all(fd_of(handle_), static_cast<const char*>(data), size);
}

bool PrivateFile::commit() {
  if (!is_open()) return false;
  int fd = fd_of(handle_);
  bool ok = ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even when fsync failed; its own error
  // also stops the rename.
  ok = ::close(fd) == 0 && ok;
  handle_ = invalid();
  char from[kNativeMax];
  char to[kNativeMax];
  ok = ok && to_native(temp_, from) && to_native(path_, to) && ::rename(from, to) == 0;
  if (!ok && to_native(temp_, from)) ::unlink(from);
  temp_[0] = 0;
  return ok;
}

void PrivateFile::abandon() {
  if (!is_open()) return;
  ::close(fd_of(handle_));
  handle_ = invalid();
  char native[kNativeMax];
  if (to_native(temp_, native)) ::unlink(native);
  temp_[0] = 0;
}

}  // namespace tessel::platform
