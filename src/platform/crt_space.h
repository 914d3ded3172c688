// White space as the Windows C runtime's iswspace classifies a UTF-16 code unit: what ATL's
// trimming removes and what _wtoi skips. One fixed table on every target, whatever the locale.
#pragma once

namespace tessel::platform {

// U+0009-U+000D, U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_crt_space(char16_t unit);

// The same for a wide character; a code point beyond 16 bits (POSIX) is never space.
inline bool is_crt_space(wchar_t c) {
  const auto code = static_cast<unsigned long long>(c);
  return (code >> 16) == 0 && is_crt_space(static_cast<char16_t>(code));
}

}  // namespace tessel::platform
