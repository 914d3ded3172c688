// Text of the FONT and FORMAT records as the formatting API's wide strings.
#pragma once

#include <string>

#include "tessel/xls_records.h"

namespace tessel::xls_format {

// 8-bit record text is BIFF8's compressed UTF-16: each byte is one Latin-1 character.
std::wstring widen_latin1(const std::string& text);
// A caller's 8-bit text, widened character by character with the global locale's ctype facet;
// a byte the facet cannot widen (a C locale and a byte >= 0x80) is taken as Latin-1.
std::wstring widen_locale(const std::string& text);

std::wstring font_name(const YExcel::records::Font& font);
std::wstring format_string(const YExcel::records::Format& format);

}  // namespace tessel::xls_format
