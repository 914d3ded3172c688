// XLSFormatManager: number formats through two ordered tables, fonts and XF records by a
// linear search of the workbook globals, appending a record when nothing matches.
#include <utility>

#include "tessel/excel_format.h"
#include "xls/format/excel_font.h"
#include "xls/format/format_text.h"
#include "xls/format/workbook_access.h"
#include "xls/workbook_internals.h"

namespace ExcelFormat {

using YExcel::records::Font;
using YExcel::records::Format;
using YExcel::records::XF;

namespace {

// The records keep font, format and XF indices in 16 bits; past that a lookup falls back to
// index 0 instead of appending a record that nothing could refer to.
constexpr int kMaxRecordIndex = 0xFFFF;

// Font index 4 does not exist in BIFF8: positions 0-3 are indices 0-3, position p >= 4 is
// index p + 1.
//   position 0 1 2 3 4 5
//   index    0 1 2 3 5 6
int font_index_of_position(std::size_t position) {
  return static_cast<int>(position < 4 ? position : position + 1);
}

// The record a cell XF inherits from: not locked, not hidden, a cell XF, bit 3 set, parent
// style XF 7.
constexpr std::uint16_t kNewCellXFProtection = 0x0078;

}  // namespace

XLSFormatManager::XLSFormatManager(BasicExcel& workbook)
    : _workbook(workbook), _next_fmt_idx(FIRST_USER_FORMAT_INDEX), _generation(0) {
  sync();
}

void XLSFormatManager::sync() const {
  const std::uint64_t generation = YExcel::WorkbookInternals::Generation(_workbook);
  if (generation == _generation) return;
  _generation = generation;
  _next_fmt_idx = FIRST_USER_FORMAT_INDEX;
  _formats.clear();
  _formats_rev.clear();
  const BuiltinFormat* builtin = builtin_formats();
  for (int i = 0; i < BUILTIN_FORMAT_COUNT; ++i) _formats[builtin[i].index] = builtin[i].format;

  for (const Format& record : tessel::xls_format::globals_of(_workbook).formats) {
    int index = record.index;
    _formats[index] = tessel::xls_format::format_string(record);
    if (index >= _next_fmt_idx) _next_fmt_idx = index + 1;
  }
  // Ascending order, so that of several indices with one string the highest is found.
  for (const auto& [index, text] : _formats) _formats_rev[text] = index;
}

XLSFormatManager::XLSFormatManager(const XLSFormatManager& other) = default;

XLSFormatManager::XLSFormatManager(XLSFormatManager&& other) noexcept
    : _workbook(other._workbook),
      _next_fmt_idx(other._next_fmt_idx),
      _formats(std::move(other._formats)),
      _formats_rev(std::move(other._formats_rev)),
      _generation(other._generation) {
  other._formats.clear();
  other._formats_rev.clear();
}

XLSFormatManager::~XLSFormatManager() = default;

int XLSFormatManager::get_font_idx(const ExcelFont& font) {
  sync();
  auto& fonts = tessel::xls_format::globals_of(_workbook).fonts;
  for (std::size_t p = 0; p < fonts.size(); ++p)
    if (font.matches(fonts[p])) return font_index_of_position(p);

  int index = font_index_of_position(fonts.size());
  if (index > kMaxRecordIndex) return 0;
  Font record;
  tessel::xls_format::fill_font_record(font, record);
  fonts.push_back(std::move(record));
  return index;
}

const Font& XLSFormatManager::get_font(const CellFormat& format) const {
  static const Font no_font;  // only for a workbook without any FONT record
  const auto& fonts = tessel::xls_format::globals_of(_workbook).fonts;
  if (fonts.empty()) return no_font;
  int position = format.get_font_idx();
  if (position > 4) --position;
  if (position < 0 || static_cast<std::size_t>(position) >= fonts.size()) return fonts.front();
  return fonts[static_cast<std::size_t>(position)];
}

int XLSFormatManager::get_format_idx(const std::wstring& format) {
  sync();
  auto known = _formats_rev.find(format);
  if (known != _formats_rev.end()) return known->second;
  if (_next_fmt_idx > kMaxRecordIndex) return 0;

  int index = _next_fmt_idx++;
  _formats[index] = format;
  _formats_rev[format] = index;
  Format record;
  record.index = static_cast<std::uint16_t>(index);
  record.format.Set(format.c_str());
  tessel::xls_format::globals_of(_workbook).formats.push_back(std::move(record));
  return index;
}

std::wstring XLSFormatManager::get_format_string(const CellFormat& format) const {
  sync();
  auto entry = _formats.find(format.get_fmt_idx());
  return entry != _formats.end() ? entry->second : std::wstring(L"General");
}

// A font or number-format index that names nothing in the workbook (one found in another
// workbook, or before its Load) goes into a new XF record as 0, so that the record refers to
// what exists.
int XLSFormatManager::get_xf_idx(const CellFormat& format) {
  sync();
  const auto globals = tessel::xls_format::globals_of(_workbook);
  auto& xfs = globals.xfs;
  for (std::size_t i = 0; i < xfs.size(); ++i)
    if (format.matches(xfs[i])) return static_cast<int>(i);

  if (xfs.size() > static_cast<std::size_t>(kMaxRecordIndex)) return 0;
  XF record;
  format.get_xf(record);
  const int font = format.get_font_idx();
  const int position = font > 4 ? font - 1 : font;
  if (font < 0 || font == 4 || static_cast<std::size_t>(position) >= globals.fonts.size())
    record.fontIndex = 0;
  if (_formats.count(format.get_fmt_idx()) == 0) record.formatIndex = 0;
  record.protectionType = kNewCellXFProtection;
  record.usedAttributes = 0;
  xfs.push_back(std::move(record));
  return static_cast<int>(xfs.size() - 1);
}

const XF& XLSFormatManager::get_XF(int xf_idx) const {
  static const XF no_xf;  // only for a workbook without any XF record
  const auto& xfs = tessel::xls_format::globals_of(_workbook).xfs;
  if (xfs.empty()) return no_xf;
  if (xf_idx < 0 || static_cast<std::size_t>(xf_idx) >= xfs.size()) return xfs.front();
  return xfs[static_cast<std::size_t>(xf_idx)];
}

}  // namespace ExcelFormat
