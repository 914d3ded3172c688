// The workbook API on whatever a "Workbook" stream loads to: every cell read through the public
// getters (texts, numbers, Booleans, errors, formats, merges), the sheet printed, column widths
// and names asked for; then the workbook is saved, loaded again, and every value must be the
// same. Nothing may read outside the input, hang or crash.
#include <tessel/basic_excel.h>
#include <tessel/excel_format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "xls/workbook_io.h"

namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

// Print's output goes nowhere, but through a real stream.
class NullBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The grid may span 65536 x 256 cells on every sheet (a few bytes ask for it); past this many
// cells in all, rows are visited at a stride so that one input stays quick.
constexpr std::uint64_t kCellsWalked = std::uint64_t{1} << 18;

// What a cell holds, as the getters tell it.
struct Value {
  int type = 0, integer = 0, error = -1, xf = 0;
  double number = 0;
  bool boolean = false;
  std::string narrow;
  std::wstring wide;
  unsigned short mergedRows = 1, mergedColumns = 1;

  // The content; formats and merges may move to cells outside a grid that shrank.
  bool SameContent(const Value& o) const {
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return type == o.type && integer == o.integer && error == o.error &&
           boolean == o.boolean && same(number, o.number) && narrow == o.narrow &&
           wide == o.wide;
  }
};

Value Read(const BasicExcelCell& cell) {
  Value v;
  v.type = cell.Type();
  v.integer = cell.GetInteger();
  v.number = cell.GetDouble();
  v.boolean = cell.IsBoolean();
  int code = 0;
  if (cell.GetError(code)) v.error = code;
  v.xf = cell.GetXFormatIdx();
  // Texts are written as at most 32767 characters.
  if (const char* s = cell.GetString()) v.narrow.assign(s, std::min<std::size_t>(std::strlen(s), 32767));
  if (const wchar_t* s = cell.GetWString()) v.wide.assign(s, std::min<std::size_t>(std::wcslen(s), 32767));
  if (v.type == BasicExcelCell::STRING || v.type == BasicExcelCell::WSTRING) {
    const std::size_t length = cell.GetStringLength();
    if (length != (v.type == BasicExcelCell::STRING ? std::strlen(cell.GetString())
                                                    : std::wcslen(cell.GetWString())))
      __builtin_trap();
  }
  v.mergedRows = cell.GetMergedRows();
  v.mergedColumns = cell.GetMergedColumns();
  return v;
}

struct Sheet {
  std::string narrowName;
  std::wstring wideName;
  int rows = 0, columns = 0, stride = 1;
  std::vector<Value> cells;  // the rows walked, whole
};

// The rows walked: every row, or past kCellsWalked cells in all every stride-th and the last.
template <class F>
void ForEachRow(int rows, int stride, F&& f) {
  for (int r = 0; r < rows; r += stride) f(r);
  if (stride > 1 && (rows - 1) % stride != 0) f(rows - 1);
}

// Every sheet's names and the values of the cells walked; the formats of a few cells through
// a format manager, column widths and the printed sheet.
std::vector<Sheet> Walk(BasicExcel& book, int stride) {
  std::vector<Sheet> out;
  ExcelFormat::XLSFormatManager mgr(book);
  int formatted = 0;
  NullBuffer nowhere;
  std::ostream sink(&nowhere);
  for (int s = 0; s < book.GetTotalWorkSheets(); ++s) {
    BasicExcelWorksheet* sheet = book.GetWorksheet(s);
    Sheet& walked = out.emplace_back();
    if (const char* n = sheet->GetAnsiSheetName()) walked.narrowName = n;
    if (const wchar_t* n = sheet->GetUnicodeSheetName()) walked.wideName = n;
    const BasicExcelWorksheet& view = *sheet;
    walked.rows = view.GetTotalRows();
    walked.columns = view.GetTotalCols();
    walked.stride = stride;
    ForEachRow(walked.rows, stride, [&](int r) {
      for (int c = 0; c < walked.columns; ++c) {
        const BasicExcelCell* cell = view.Cell(r, c);
        if (cell == nullptr) __builtin_trap();
        walked.cells.push_back(Read(*cell));
        if (formatted < 64 && cell->GetXFormatIdx() != 0) {
          ++formatted;
          ExcelFormat::CellFormat format(mgr, cell);
          (void)format.get_font();
          (void)format.get_format_string();
          (void)format.get_xf_idx();
        }
      }
    });
    if (view.Cell(walked.rows, 0) != nullptr || view.Cell(0, walked.columns) != nullptr)
      __builtin_trap();
    for (int c = 0; c < walked.columns; ++c) (void)sheet->GetColWidth(c);
    if (stride == 1) sheet->Print(sink, ',', '"');
  }
  return out;
}

int StrideOf(BasicExcel& book) {
  std::uint64_t area = 0;
  for (int s = 0; s < book.GetTotalWorkSheets(); ++s) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(s);
    area += static_cast<std::uint64_t>(sheet.GetTotalRows()) * sheet.GetTotalCols();
  }
  return area <= kCellsWalked ? 1 : static_cast<int>(area / kCellsWalked) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BasicExcel book;
  if (!YExcel::WorkbookStreamAccess::Load(book, data, size)) return 0;
  const int stride = StrideOf(book);
  const std::vector<Sheet> before = Walk(book, stride);
  std::vector<std::uint8_t> out;
  if (!YExcel::WorkbookStreamAccess::Save(book, out)) return 0;  // past 4 GB: refused
  BasicExcel again;
  if (!YExcel::WorkbookStreamAccess::Load(again, out.data(), out.size())) __builtin_trap();
  if (again.GetTotalWorkSheets() != book.GetTotalWorkSheets()) __builtin_trap();
  // The grid of a reloaded sheet is what its value records span, so it may only shrink (a
  // text the table did not hold saved as a blank, say); every cell keeps its content.
  for (std::size_t s = 0; s < before.size(); ++s) {
    const Sheet& a = before[s];
    BasicExcelWorksheet* sheet = again.GetWorksheet(static_cast<int>(s));
    const char* narrow = sheet->GetAnsiSheetName();
    const wchar_t* wide = sheet->GetUnicodeSheetName();
    if (a.narrowName != (narrow ? narrow : "") || a.wideName != (wide ? wide : L""))
      __builtin_trap();
    const BasicExcelWorksheet& b = *sheet;
    if (b.GetTotalRows() > a.rows || b.GetTotalCols() > a.columns) __builtin_trap();
    std::size_t i = 0;
    ForEachRow(a.rows, a.stride, [&](int r) {
      for (int c = 0; c < a.columns; ++c, ++i) {
        const BasicExcelCell* cell = b.Cell(r, c);
        const Value now = cell != nullptr ? Read(*cell) : Value();
        if (!a.cells[i].SameContent(now)) __builtin_trap();
      }
    });
  }
  return 0;
}
