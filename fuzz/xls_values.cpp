// The fields `tessel xls cat` writes, for every cell of any workbook stream the library takes:
// bounded reads, no crash, and always valid UTF-8 with the quotes balanced.
#include <cstddef>
#include <cstdint>

#include "xls/workbook_io.h"
#include "xls_values.h"

namespace {

// Whether `text` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF, no overlong form).
bool valid_utf8(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const unsigned b = p[i];
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  YExcel::BasicExcel book;
  if (!YExcel::WorkbookStreamAccess::Load(book, data, size)) return 0;
  tessel::cli::CsvStyle style;
  tessel::cli::CellWriter writer(style);
  tessel::cli::FieldBuffer out(64);
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    const YExcel::BasicExcelWorksheet& sheet = *book.GetWorksheet(i);
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        out.clear();
        writer.cell(out, sheet.Cell(r, c));
        const auto* p = reinterpret_cast<const unsigned char*>(out.data());
        if (!valid_utf8(p, out.size())) __builtin_trap();
        std::size_t quotes = 0;
        for (std::size_t k = 0; k < out.size(); ++k) quotes += p[k] == '"';
        if (quotes % 2 != 0) __builtin_trap();
      }
  }
  return 0;
}
