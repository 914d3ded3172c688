// The record reader on a "Workbook" stream in memory: parse, build the cells, and write the
// stream back; nothing may read outside the input, hang or crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/workbook_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  YExcel::BasicExcel book;
  if (!YExcel::WorkbookStreamAccess::Load(book, data, size)) return 0;
  // Whatever loaded is written again and must read back; huge sparse grids (every cell of
  // the grid becomes a record) would only slow the search down.
  std::size_t cells = 0;
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i)
    cells += static_cast<std::size_t>(book.GetWorksheet(i)->GetTotalRows()) *
             static_cast<std::size_t>(book.GetWorksheet(i)->GetTotalCols());
  if (cells > (1u << 16)) return 0;
  std::vector<std::uint8_t> out;
  if (YExcel::WorkbookStreamAccess::Save(book, out)) {
    YExcel::BasicExcel again;
    if (!YExcel::WorkbookStreamAccess::Load(again, out.data(), out.size())) __builtin_trap();
  }
  return 0;
}
