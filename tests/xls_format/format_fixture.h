// A workbook as New makes it (one FONT, 21 XF, no FORMAT record) with its globals at hand.
#pragma once

#include <gtest/gtest.h>

#include <tessel/excel_format.h>

#include "xls/format/workbook_access.h"

namespace tessel_test {

class NewWorkbook : public ::testing::Test {
protected:
  NewWorkbook() { xls.New(1); }

  tessel::xls_format::Globals globals() { return tessel::xls_format::globals_of(xls); }
  std::size_t fonts() { return globals().fonts.size(); }
  std::size_t xfs() { return globals().xfs.size(); }
  std::size_t formats() { return globals().formats.size(); }

  void add_format_record(int index, const wchar_t* text) {
    YExcel::records::Format record;
    record.index = static_cast<std::uint16_t>(index);
    record.format.Set(text);
    globals().formats.push_back(record);
  }

  YExcel::BasicExcel xls;
};

}  // namespace tessel_test
