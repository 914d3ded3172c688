// The workbook as formatting sees it: the FONT, XF and FORMAT vectors of its globals, and the
// cell's XF index.
#pragma once

#include <vector>

#include "tessel/xls_records.h"

#include "tessel/basic_excel.h"

namespace tessel::xls_format {

struct Globals {
  std::vector<YExcel::records::Font>& fonts;
  std::vector<YExcel::records::XF>& xfs;
  std::vector<YExcel::records::Format>& formats;
};

inline Globals globals_of(YExcel::BasicExcel& workbook) {
  auto& g = workbook.workbook_;
  return Globals{g.fonts_, g.XFs_, g.formats_};
}

}  // namespace tessel::xls_format
