// The C runtime functions of crt.h, one implementation for both targets so that they answer
// alike everywhere.
#include "platform/crt.h"

#include <climits>
#include <cstdint>

#include "platform/crt_space.h"

namespace tessel::platform {
namespace {

// The runtime's white space is a set of UTF-16 code units; a POSIX wchar_t beyond U+FFFF is
// never one, and must not be cut down to a unit that is.
bool is_leading_space(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return code <= 0xFFFF && is_crt_space(static_cast<char16_t>(code));
}

// The zeros of the blocks of ten decimal digits that the runtime's wide conversions read:
// ASCII, Arabic-Indic, Extended Arabic-Indic, Devanagari, Bengali, Gurmukhi, Gujarati, Oriya,
// Telugu, Kannada, Malayalam, Thai, Lao, Tibetan, Myanmar, Khmer, Mongolian, full width.
constexpr std::uint32_t kDigitZeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66,
                                         0x0AE6, 0x0B66, 0x0C66, 0x0CE6, 0x0D66, 0x0E50,
                                         0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};

// 0-9 for a digit, -1 for anything else.
int digit_value(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  for (std::uint32_t zero : kDigitZeros)
    if (code >= zero && code < zero + 10) return static_cast<int>(code - zero);
  return -1;
}

}  // namespace

int wtoi(const wchar_t* text) {
  if (text == nullptr) return 0;
  while (is_leading_space(*text)) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (int digit; (digit = digit_value(*text)) >= 0; ++text) {
    value = value * 10 + digit;
    if (value > limit) {
      value = limit;
      // The rest of the digits cannot change a saturated result.
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace tessel::platform
