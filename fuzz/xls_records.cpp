// The record reader on a "Workbook" stream in memory: parse, build the cells, and write the
// stream back; nothing may read outside the input, hang or crash. The cell grid is sparse, so
// a few bytes naming the far corner of every sheet cost little.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/workbook_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  YExcel::BasicExcel book;
  if (!YExcel::WorkbookStreamAccess::Load(book, data, size)) return 0;
  // Whatever loaded is written again and must read back.
  std::vector<std::uint8_t> out;
  if (YExcel::WorkbookStreamAccess::Save(book, out)) {
    YExcel::BasicExcel again;
    if (!YExcel::WorkbookStreamAccess::Load(again, out.data(), out.size())) __builtin_trap();
  }
  return 0;
}
