// The formatting part of `tessel xls info`.
//
//   fonts: 2
//     0  Arial 10pt
//     1  Times New Roman 14pt bold italic underline=single colour=10
//   number formats: 1 in FORMAT records (36 built in)
//     164  0.000
//   XF records: 22 (21 style, 1 cell)
#include "format_info.h"

#include <string>

#include <tessel/basic_excel.h>
#include <tessel/excel_format.h>

#include "platform/text.h"

namespace tessel::cli {

namespace {

// 8-bit record text is Latin-1.
std::string latin1_to_utf8(const std::string& text) {
  // Latin-1 codes equal the first 256 Unicode code points, so each byte widens to one character:
  // 0xE9 becomes U+00E9, or C3 A9 in UTF-8. The step through unsigned char matters where char is
  // signed, since 0xE9 would otherwise widen from a negative number.
  std::wstring wide;
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return platform::to_utf8(wide);
}

std::string text_of(const YExcel::records::Font& font) {
  return font.name.IsWide() ? platform::to_utf8(font.name.WideText())
                            : latin1_to_utf8(font.name.NarrowText());
}

// Null stands for no underline as well as for an unlisted type; print_format_info then leaves the
// attribute out.
const char* underline_name(unsigned type) {
  switch (type) {
    case 0x01: return "single";
    case 0x02: return "double";
    case 0x21: return "single-accounting";
    case 0x22: return "double-accounting";
    default: return nullptr;
  }
}

}  // namespace

void print_format_info(YExcel::BasicExcel& book, std::FILE* out, const char* indent) {
  const auto& globals = book.workbook_;
  std::fprintf(out, "%sfonts: %zu\n", indent, globals.fonts_.size());
  for (std::size_t p = 0; p < globals.fonts_.size(); ++p) {
    const auto& font = globals.fonts_[p];
    // The fifth font, at position 4, is therefore shown as index 5, the number by which XF records
    // refer to it.
    std::size_t index = p < 4 ? p : p + 1;  // font index 4 does not exist
    // Heights are in twentieths of a point; %g keeps halves and drops empty decimals, so 210
    // prints as 10.5pt and 200 as 10pt.
    std::fprintf(out, "%s  %3zu  %s %gpt", indent, index, text_of(font).c_str(), font.height / 20.0);
    if (font.weight >= 700) std::fprintf(out, " bold");
    if (font.options & 0x0002) std::fprintf(out, " italic");
    if (const char* u = underline_name(font.underline)) std::fprintf(out, " underline=%s", u);
    if (font.escapement == 1) std::fprintf(out, " superscript");
    if (font.escapement == 2) std::fprintf(out, " subscript");
    // 0x7FFF is the automatic colour and is not printed.
    if (font.colourIndex != 0x7FFF) std::fprintf(out, " colour=%u", font.colourIndex);
    std::fprintf(out, "\n");
  }

  std::fprintf(out, "%snumber formats: %zu in FORMAT records (%d built in)\n", indent,
               globals.formats_.size(), ExcelFormat::BUILTIN_FORMAT_COUNT);
  for (const auto& format : globals.formats_) {
    std::string text = format.format.IsWide()
                           ? platform::to_utf8(platform::from_utf16(format.format.Units()))
                           : latin1_to_utf8(format.format.NarrowText());
    std::fprintf(out, "%s  %5u  %s\n", indent, format.index, text.c_str());
  }

  // Bit 0x0004 marks a style XF; the rest count as cell XFs, so the two numbers add up to the
  // total.
  std::size_t styles = 0;
  for (const auto& xf : globals.XFs_)
    if (xf.protectionType & 0x0004) ++styles;
  std::fprintf(out, "%sXF records: %zu (%zu style, %zu cell)\n", indent, globals.XFs_.size(), styles,
               globals.XFs_.size() - styles);
}

}  // namespace tessel::cli
