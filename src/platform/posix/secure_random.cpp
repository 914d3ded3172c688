// Random bytes on POSIX: getrandom(2), which blocks only until the pool is first seeded.
#include <sys/random.h>

#include <cerrno>

#include "platform/secure_random.h"

namespace tessel::platform {

bool secure_random(void* buffer, std::size_t size) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tessel::platform
