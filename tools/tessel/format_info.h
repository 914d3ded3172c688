// The formatting part of `tessel xls info`: the workbook's fonts, number formats and XF
// record counts.
#pragma once

#include <cstdio>

namespace YExcel {
class BasicExcel;
}

namespace tessel::cli {

// Each line begins with `indent`.
void print_format_info(YExcel::BasicExcel& book, std::FILE* out, const char* indent = "");

}  // namespace tessel::cli
