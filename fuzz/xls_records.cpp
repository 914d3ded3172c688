// The record reader on a "Workbook" stream in memory: parse, build the cells, and write the
// stream back; nothing may read outside the input, hang or crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/records/record.h"
#include "xls/workbook_io.h"
#include "xls/records/stream.h"

namespace {

// The grid the cells would span: a few bytes can ask for 65536 x 256 cells, which is right
// but makes every run slow; such inputs stop after the record reader.
bool SmallGrid(const std::uint8_t* data, std::size_t size) {
  YExcel::Workbook globals;
  std::vector<YExcel::Worksheet> sheets;
  std::vector<std::vector<std::uint32_t>> cells;
  try {
    YExcel::ReadStream(data, size, globals, sheets, &cells);
  } catch (const YExcel::FormatError&) {
    return false;
  }
  for (const auto& sheet : cells) {
    std::uint32_t rows = 0, columns = 0;
    YExcel::ForEachCellRecord(data, size, sheet, [&](std::uint32_t at) {
      const std::uint16_t length = YExcel::get16(data + at + 2);
      if (length < 6) return;
      rows = std::max<std::uint32_t>(rows, YExcel::get16(data + at + 4) + 1u);
      columns = std::max<std::uint32_t>(columns, YExcel::get16(data + at + 4 + length - 2) + 1u);
      columns = std::max<std::uint32_t>(columns, YExcel::get16(data + at + 6) + 1u);
    });
    if (static_cast<std::uint64_t>(rows) * std::min<std::uint32_t>(columns, 256) > (1u << 16))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!SmallGrid(data, size)) return 0;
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
