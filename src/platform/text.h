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
// The same into `out`, whose room is reused from one text to the next.
void from_utf8(std::string_view text, std::wstring& out);

// Bytes that are mostly UTF-8 but need not be (POSIX file names, arguments, the environment)
// <-> wide, losing nothing: a byte that is not part of a valid UTF-8 sequence becomes the
// lone surrogate U+DC80 + its value, as Python's "surrogateescape" does, and back.
//   "caf\xC3\xA9" <=> L"caf\u00E9"    "caf\xE9" <=> L"caf\xDCE9"
//   "\xED\xB3\xA9" (a surrogate in UTF-8) <=> L"\xDCED\xDCB3\xDCA9"
std::wstring from_utf8_escaped(std::string_view bytes);
// False, with `out` empty, when the text has no such byte form: a surrogate outside
// U+DC80..U+DCFF, a value past U+10FFFF, or escapes that would read back as other text
// (L"\xDCC3\xDCA9" is not a second spelling of L"\u00E9").
bool to_utf8_escaped(std::wstring_view text, std::string& out);
// Whether the text holds an escaped byte (see from_utf8_escaped).
bool has_escaped_byte(std::wstring_view text);

// UTF-16 code units <-> wide. On POSIX a code point above U+FFFF becomes a surrogate pair and
// a valid pair becomes one code point; an unpaired surrogate is kept as it is, so any sequence
// of 16-bit units survives a round trip.
std::u16string to_utf16(std::wstring_view text);
std::wstring from_utf16(std::u16string_view text);
// The number of UTF-16 code units to_utf16 makes of `text`, without making them.
std::size_t utf16_length(std::wstring_view text);

// Little-endian UTF-16 bytes, two per unit.
void append_utf16le(std::string& out, std::wstring_view text);

// The ANSI code page: CP_ACP on Windows, UTF-8 on POSIX. Characters the code page cannot hold
// become '?'.
std::string to_ansi(std::wstring_view text);
std::wstring from_ansi(std::string_view text);
// The ANSI code page's number: 65001 (UTF-8) on POSIX, GetACP() on Windows.
unsigned ansi_code_page();

// A named code page (936 and the like). Returns false when a character cannot be converted;
// `out` then holds what was converted before it.
bool to_code_page(unsigned code_page, std::wstring_view text, std::string& out);
bool from_code_page(unsigned code_page, std::string_view bytes, std::wstring& out);

// Kept for earlier callers: is_crt_space (crt_space.h), the one white-space rule.
bool is_wide_space(wchar_t c);

}  // namespace tessel::platform
