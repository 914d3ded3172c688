// White space as the Windows C runtime's iswspace classifies a UTF-16 code unit, whatever the
// locale of the process: what ATL's trimming removes.
#pragma once

namespace tessel::platform {

// Windows: iswspace itself. POSIX: the same characters from a fixed table (U+0009-U+000D,
// U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), since the
// C library's classification there changes with the locale.
bool is_crt_space(char16_t unit);

}  // namespace tessel::platform
