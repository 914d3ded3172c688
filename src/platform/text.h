// Conversions between the wide text of the API and the byte forms the library lays out.
// wchar_t is UTF-16 on Windows and UTF-32 on POSIX; nothing outside this module assumes which.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::platform {

// UTF-8 <-> wide. Invalid input becomes U+FFFD; nothing is dropped silently.
std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);

// UTF-16 code units <-> wide. On POSIX a code point above U+FFFF becomes a surrogate pair and
// a valid pair becomes one code point; an unpaired surrogate is kept as it is, so any sequence
// of 16-bit units survives a round trip.
std::u16string to_utf16(std::wstring_view text);
std::wstring from_utf16(std::u16string_view text);

// Little-endian UTF-16 bytes, two per unit.
void append_utf16le(std::string& out, std::wstring_view text);

// The ANSI code page: CP_ACP on Windows, UTF-8 on POSIX. Characters the code page cannot hold
// become '?'.
std::string to_ansi(std::wstring_view text);
std::wstring from_ansi(std::string_view text);

// A named code page (936 and the like). Returns false when a character cannot be converted;
// `out` then holds what was converted before it.
bool to_code_page(unsigned code_page, std::wstring_view text, std::string& out);
bool from_code_page(unsigned code_page, std::string_view bytes, std::wstring& out);

// Kept for earlier callers: is_crt_space (crt_space.h), the one white-space rule.
bool is_wide_space(wchar_t c);

}  // namespace tessel::platform
