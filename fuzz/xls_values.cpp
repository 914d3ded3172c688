// The value records `tessel xls cat` reads beside the workbook's cells (BOOLERR, FORMULA,
// STRING and its CONTINUE records), on any bytes: bounded reads, no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xls_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  std::size_t cells = 0;
  for (const tessel::cli::SheetValues& sheet : tessel::cli::scan_values(stream)) {
    cells += sheet.cells.size();
    if (sheet.rows > 65536 || sheet.columns > 256) __builtin_trap();
  }
  return cells > size ? -1 : 0;
}
