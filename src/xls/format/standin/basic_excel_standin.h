// TEMPORARY: the few members of BasicExcel, BasicExcelWorksheet and BasicExcelCell that the
// formatting code and its tests use, until the workbook header (tessel/basic_excel.h) exists.
// Compiled only while that header is absent; delete this folder once it is there.
#pragma once

#include <memory>
#include <vector>

#include "tessel/excel_format.h"
#include "xls/format/records.h"

namespace YExcel {

struct StandinGlobals {
  std::vector<records::Font> fonts_;
  std::vector<records::XF> XFs_;
  std::vector<records::Format> formats_;
};

class BasicExcelCell {
public:
  int GetXFormatIdx() const { return xf_; }
  void SetXFormatIdx(int xf) { xf_ = xf; }
  void SetFormat(const ExcelFormat::CellFormat& format);

private:
  int xf_ = 0;
};

class BasicExcelWorksheet {
public:
  BasicExcelCell* Cell(int row, int column);

private:
  std::vector<std::vector<BasicExcelCell>> rows_;
};

class BasicExcel {
public:
  BasicExcel() = default;
  // One FONT and 21 XF records with their defaults, no FORMAT record, `count` sheets.
  void New(int count);
  BasicExcelWorksheet* GetWorksheet(int position);

  StandinGlobals workbook_;

private:
  std::vector<std::unique_ptr<BasicExcelWorksheet>> sheets_;
};

}  // namespace YExcel
