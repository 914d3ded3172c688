// Random bytes on Windows: RtlGenRandom from advapi32.
#include "platform/secure_random.h"
#include "platform/win32/windows.h"

#include <ntsecapi.h>

namespace tessel::platform {

bool secure_random(void* buffer, std::size_t size) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // The length parameter is a 32-bit ULONG, so larger requests are split: 0x10000001 bytes take
    // two calls, the second for a single byte.
    ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
    if (!RtlGenRandom(p, chunk)) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace tessel::platform
