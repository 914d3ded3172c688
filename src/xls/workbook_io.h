// A workbook's "Workbook" stream in memory, without the compound file around it: for the
// fuzz target, the tests and tools that work on extracted streams.
#pragma once

#include <tessel/basic_excel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/saving/byte_sink.h"
#include "xls/workbook_internals.h"

namespace YExcel {

struct WorkbookStreamAccess {
  // Replaces the workbook's content with the parsed stream; false (and no sheets) when the
  // stream is malformed.
  static bool Load(BasicExcel& book, const std::uint8_t* data, std::size_t size) {
    return WorkbookInternals::Parse(book, data, size);
  }
  // The stream that Save would write.
  static bool Save(BasicExcel& book, std::vector<std::uint8_t>& out) {
    VectorSink sink(out);
    return WorkbookInternals::Save(book, sink);
  }
};

}  // namespace YExcel
