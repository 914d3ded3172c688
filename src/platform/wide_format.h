// printf-style formatting of wide text with the Windows C runtime's meanings, so that the
// system's format strings give the same text on every target.
#pragma once

#include <cstdarg>
#include <string>

namespace tessel::platform {

// Conversions: d i u o x X c C s S p f F e E g G a A %, flags "-+ #0", width and precision
// (also as *), and the sizes h hh l ll I I32 I64 z j t. %s/%c are wide and %S/%C/%hs narrow
// (narrow text in the ANSI code page); %ls is wide. %p prints the value as 16 upper-case hex
// digits. An unknown conversion is copied as it stands.
std::wstring format_wide(const wchar_t* format, va_list args);

}  // namespace tessel::platform
