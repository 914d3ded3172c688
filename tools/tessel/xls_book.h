// The workbooks of `tessel xls`: opened for reading only and shared, with a clear reason when a
// file is not an Excel 97-2003 workbook.
#pragma once

#include <tessel/basic_excel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "xls_values.h"

namespace tessel::cli {

extern const char* const kXlsUsage;

// Prints "tessel xls: message" to standard error; returns 1.
int xls_fail(const std::string& message);

// Loads FILE ("-": standard input) into `book`: a compound file holding a BIFF8 "Workbook"
// stream, or such a stream alone. `stream` receives the stream's bytes.
bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& stream,
               std::string& error);
// The same without keeping the stream: its bytes are read into one block of its size and
// given back once the cells are built.
bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& error);

}  // namespace tessel::cli
