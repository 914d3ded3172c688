// The cell values that the cell objects of a loaded workbook do not carry (Booleans, errors
// and the cached results of formulas), read from the value records of its "Workbook" stream.
// Reads outside bytes: every read is bounded by the stream and its records' sizes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessel::cli {

// A cell's text where the records say more than the cell object: "TRUE", "#DIV/0!", a
// formula's number, text or Boolean. Keyed by row << 8 | column.
struct SheetValues {
  enum class Kind : std::uint8_t { Number, Text, Boolean, Error, Empty };
  struct Value {
    Kind kind;
    double number = 0;  // Number
    std::string text;   // Text (UTF-8), or the Boolean's or error's own text
  };
  std::unordered_map<std::uint32_t, Value> cells;
  int rows = 0, columns = 0;  // one past the last row and column named
};

// One entry per worksheet, in the order of the book's sheets.
std::vector<SheetValues> scan_values(const std::string& stream);

// Latin-1 (BIFF8's 8-bit text) to UTF-8.
void append_latin1(std::string& out, const char* text);

}  // namespace tessel::cli
