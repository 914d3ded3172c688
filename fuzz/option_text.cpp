// The host's option texts: any 16-bit units, read as _wtoi reads them, never past their end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/option_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  // An exact-size copy, so that the address sanitizer sees any read beyond the last unit.
  volatile int value = tessel::host::option_text_value(units.data(), units.size(), -1);
  (void)value;
  return 0;
}
