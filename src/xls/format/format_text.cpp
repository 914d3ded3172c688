// Text of the FONT and FORMAT records as the formatting API's wide strings.
#include "xls/format/format_text.h"

#include <cwchar>
#include <locale>

#include "platform/text.h"

namespace tessel::xls_format {

std::wstring widen_latin1(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  // The step through unsigned char matters where char is signed: byte 0xE9 would otherwise widen
  // from -23 instead of 233.
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  return out;
}

// Yields exactly one wide character per byte, so multibyte text is not decoded: a two-byte UTF-8
// letter comes out as two characters.
std::wstring widen_locale(const std::string& text) {
  const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
  std::wstring out(text.size(), L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = facet.widen(text[i]);
    if (c == static_cast<wchar_t>(WEOF))
      c = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    out[i] = c;
  }
  return out;
}

std::wstring font_name(const YExcel::records::Font& font) {
  return font.name.IsWide() ? font.name.WideText() : widen_latin1(font.name.NarrowText());
}

// Both storage forms end up as plain wide text, so XLSFormatManager can key its tables on the
// string regardless of how the record held it.
std::wstring format_string(const YExcel::records::Format& format) {
  return format.format.IsWide() ? platform::from_utf16(format.format.Units())
                                : widen_latin1(format.format.NarrowText());
}

}  // namespace tessel::xls_format
