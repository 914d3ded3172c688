// What turns an ExcelFont into a FONT record.
#pragma once

#include <string>

#include "tessel/excel_format.h"
#include "tessel/xls_records.h"

namespace tessel::xls_format {

// The name as a FONT record can hold it: at most 255 UTF-16 units (a pair is never split).
std::wstring record_font_name(const std::wstring& name);
// Every field of the font into the record; the name in its UTF-16 form.
void fill_font_record(const ExcelFormat::ExcelFont& font, YExcel::records::Font& record);

}  // namespace tessel::xls_format
