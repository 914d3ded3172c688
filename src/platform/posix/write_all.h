// Writing a whole buffer to a descriptor with plain system calls (no allocation, no lock, so
// also after a crash), going on after EINTR and short writes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tessel::platform {

inline bool write_all(int fd, const char* data, std::size_t size) {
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

}  // namespace tessel::platform
