// The workbooks of `tessel xls`: opened for reading only and shared, with a clear reason when a
// file is not an Excel 97-2003 workbook; and the cell values that the cell objects do not
// carry (Booleans, errors and the cached results of formulas), read from the records.
#pragma once

#include <tessel/basic_excel.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "command.h"

namespace tessel::cli {

extern const char* const kXlsUsage;

// Prints "tessel xls: message" to standard error; returns 1.
int xls_fail(const std::string& message);

// Loads FILE ("-": standard input) into `book`: a compound file holding a BIFF8 "Workbook"
// stream, or such a stream alone. `stream` receives the stream's bytes.
bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& stream,
               std::string& error);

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
