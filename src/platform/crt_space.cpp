// The Windows runtime's white space, from a fixed table on every target: the C library's own
// classification changes with the locale on POSIX (and U+00A0 is never space there).
#include "platform/crt_space.h"

namespace tessel::platform {

bool is_crt_space(char16_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0) return true;
  if (c < 0x1680) return false;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace tessel::platform
