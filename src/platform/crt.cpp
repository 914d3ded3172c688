// The C runtime functions of crt.h, one implementation for both targets so that they answer
// alike everywhere.
#include "platform/crt.h"

#include <climits>

#include "platform/crt_space.h"

namespace tessel::platform {

int wtoi(const wchar_t* text) {
  if (text == nullptr) return 0;
  while (is_crt_space(*text)) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10 + (*text - L'0');
    if (value > limit) {
      value = limit;
      // The rest of the digits cannot change a saturated result.
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace tessel::platform
