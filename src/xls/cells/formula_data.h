// What a formula cell keeps of its FORMULA record, shared by every copy of the cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <tessel/xls_records.h>

namespace YExcel {

struct FormulaData {
  std::atomic<std::uint32_t> references{1};  // copies of a sheet may live in other threads
  std::uint16_t attachedKind = 0xFFFF;  // ARRAY, SHRFMLA, SHRFMLA1, TABLE, or none
  std::vector<std::uint8_t> tokens;
  std::uint8_t result[8] = {};
  bool hasString = false;
  std::u16string text;  // the cached string result, as the file holds it
  std::wstring wideText;
  std::string narrowText;
  // The attached record of the kind above, kept whole so that saving writes it back.
  records::Array array;
  records::ShrFmla shrfmla;
  records::ShrFmla1 shrfmla1;
  records::Table table;

  // A numeric result unless bytes 6 and 7 are both 0xFF (string, Boolean or error).
  bool IsNumeric() const { return !(result[6] == 0xFF && result[7] == 0xFF); }
  double Number() const;
};

}  // namespace YExcel
