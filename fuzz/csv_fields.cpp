// The CSV reader of `tessel xls from-csv` on any bytes: no crash, and the same fields whether
// the text comes whole or cut into pieces (the first byte picks the separator and the cuts).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "csv_fields.h"

namespace {

using Fields = std::vector<std::tuple<std::size_t, std::size_t, std::string>>;

Fields Read(const char* text, std::size_t size, char separator, std::size_t step) {
  Fields fields;
  tessel::cli::CsvFields csv(separator, [&](std::size_t r, std::size_t c, std::string& f) {
    fields.emplace_back(r, c, f);
  });
  for (std::size_t at = 0; at < size; at += step) csv.Feed(text + at, std::min(step, size - at));
  csv.Finish();
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char kSeparators[] = {',', ';', '\t', '|'};
  const char separator = kSeparators[data[0] & 3];
  const std::size_t step = 1 + (data[0] >> 2);
  const char* text = reinterpret_cast<const char*>(data + 1);
  const Fields whole = Read(text, size - 1, separator, size);
  if (Read(text, size - 1, separator, step) != whole) __builtin_trap();
  // Rows and columns count up from 0 without gaps.
  std::size_t row = 0, column = 0;
  for (const auto& [r, c, f] : whole) {
    if (r == row && c == column) {
      ++column;
    } else if (r == row + 1 && c == 0) {
      row = r;
      column = 1;
    } else {
      __builtin_trap();
    }
  }
  return 0;
}
