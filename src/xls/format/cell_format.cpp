// CellFormat: the eight attributes of an XF record, packed as the record holds them, and the
// cached XF index they resolve to.
#include "tessel/excel_format.h"
#include "xls/format/format_text.h"
#include "xls/format/workbook_access.h"
#include "xls/workbook_internals.h"

namespace ExcelFormat {

using YExcel::records::XF;

CellFormat::CellFormat(XLSFormatManager& mgr) : _mgr(&mgr) { init(); }

CellFormat::CellFormat(XLSFormatManager& mgr, const ExcelFont& font) : _mgr(&mgr) {
  init();
  _font_idx = mgr.get_font_idx(font);
  _xf_idx = -1;
}

CellFormat::CellFormat(XLSFormatManager& mgr, const XF& xf, int xf_idx) : _mgr(&mgr) {
  init(xf, xf_idx);
}

CellFormat::CellFormat(XLSFormatManager& mgr, const BasicExcelCell* cell) : _mgr(&mgr) {
  // A missing cell, or one whose XF index names no record, gets the default attributes and
  // resolves by search rather than reading outside the XF vector.
  int xf_idx = cell ? cell->GetXFormatIdx() : -1;
  const auto& xfs = tessel::xls_format::globals_of(mgr.get_workbook()).xfs;
  if (xf_idx >= 0 && static_cast<std::size_t>(xf_idx) < xfs.size()) {
    init(xfs[static_cast<std::size_t>(xf_idx)], xf_idx);
  } else {
    init();
    _xf_idx = -1;
  }
}

// The attributes of the 21 XF records of a new workbook: cached as XF 0 without a search.
void CellFormat::init() {
  _xf_idx = 0;
  _xf_generation = YExcel::WorkbookInternals::Generation(_mgr->get_workbook());
  _font_idx = 0;
  _fmt_idx = 0;
  _alignment = 0x20;  // horizontal general, vertical bottom
  _rotation = 0;
  _text_props = 0;
  _borderlines = 0;
  _color1 = 0;
  _color2 = 0x20C0;  // pattern colours 64 (foreground) and 65 (background)
}

void CellFormat::init(const XF& xf, int xf_idx) {
  _xf_idx = xf_idx;
  _xf_generation = YExcel::WorkbookInternals::Generation(_mgr->get_workbook());
  _font_idx = xf.fontIndex;
  _fmt_idx = xf.formatIndex;
  _alignment = xf.alignment;
  _rotation = xf.rotation;
  _text_props = xf.textProperties;
  _borderlines = xf.borderLines;
  _color1 = xf.colour1;
  _color2 = xf.colour2;
}

// The cache is taken while the workbook is the one it was found in and the index names a
// record; otherwise the format is looked up again.
int CellFormat::get_xf_idx() const {
  const std::uint64_t generation =
      YExcel::WorkbookInternals::Generation(_mgr->get_workbook());
  const auto& xfs = tessel::xls_format::globals_of(_mgr->get_workbook()).xfs;
  if (_xf_idx == -1 || _xf_generation != generation ||
      static_cast<std::size_t>(_xf_idx) >= xfs.size()) {
    _xf_idx = _mgr->get_xf_idx(*this);
    _xf_generation = generation;
  }
  return _xf_idx;
}

void CellFormat::get_xf(XF& xf) const {
  xf.fontIndex = static_cast<std::uint16_t>(_font_idx);
  xf.formatIndex = static_cast<std::uint16_t>(_fmt_idx);
  xf.alignment = _alignment;
  xf.rotation = _rotation;
  xf.textProperties = _text_props;
  xf.borderLines = _borderlines;
  xf.colour1 = _color1;
  xf.colour2 = _color2;
}

bool CellFormat::matches(const XF& xf) const {
  return xf.fontIndex == _font_idx && xf.formatIndex == _fmt_idx &&
         xf.alignment == _alignment && xf.rotation == _rotation &&
         xf.textProperties == _text_props && xf.borderLines == _borderlines &&
         xf.colour1 == _color1 && xf.colour2 == _color2;
}

ExcelFont CellFormat::get_font() const { return ExcelFont(_mgr->get_font(*this)); }

CellFormat& CellFormat::set_font(const ExcelFont& font) {
  _font_idx = _mgr->get_font_idx(font);
  flush();
  return *this;
}

std::wstring CellFormat::get_format_string() const { return _mgr->get_format_string(*this); }

CellFormat& CellFormat::set_format_string(const std::wstring& format) {
  _fmt_idx = _mgr->get_format_idx(format);
  flush();
  return *this;
}

CellFormat& CellFormat::set_format_string(const std::string& format) {
  return set_format_string(tessel::xls_format::widen_locale(format));
}

CellFormat& CellFormat::set_alignment(char alignment) {
  _alignment = static_cast<unsigned char>(alignment);
  flush();
  return *this;
}

CellFormat& CellFormat::set_wrapping(bool wrap) {
  _alignment = static_cast<unsigned char>(wrap ? (_alignment | 0x08) : (_alignment & ~0x08));
  flush();
  return *this;
}

CellFormat& CellFormat::set_rotation(char rotation) {
  _rotation = static_cast<unsigned char>(rotation);
  flush();
  return *this;
}

CellFormat& CellFormat::set_text_props(char text_props) {
  _text_props = static_cast<unsigned char>(text_props);
  flush();
  return *this;
}

CellFormat& CellFormat::set_borderlines(int borderlines) {
  _borderlines = static_cast<std::uint32_t>(borderlines);
  flush();
  return *this;
}

// Border lines, as the XF record holds them:
//   bits 0-3 left, 4-7 right, 8-11 top, 12-15 bottom line style,
//   16-22 left colour, 23-29 right colour, 30-31 diagonal flags (left alone here: 0).
// Arguments are ORed in unmasked, as callers of this interface have always had it.
CellFormat& CellFormat::set_borderlines(EXCEL_LS left, EXCEL_LS right, EXCEL_LS top,
                                        EXCEL_LS bottom, unsigned left_color,
                                        unsigned right_color) {
  _borderlines = static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 4) |
                 (static_cast<std::uint32_t>(top) << 8) |
                 (static_cast<std::uint32_t>(bottom) << 12) | (left_color << 16) |
                 (right_color << 23);
  flush();
  return *this;
}

// Colour1: bits 0-6 top colour, 7-13 bottom colour, `diag` at bit 14 (the diagonal colour field
// of the record, where callers of this interface have always had it land; the diagonal's line
// style at bit 21 is not set here), the fill pattern (already in bits 26-31).
CellFormat& CellFormat::set_borderlines(EXCEL_LS left, EXCEL_LS right, EXCEL_LS top,
                                        EXCEL_LS bottom, unsigned left_color,
                                        unsigned right_color, unsigned top_color,
                                        unsigned bottom_color, EXCEL_LS diag,
                                        COLOR1_PAT pattern) {
  set_borderlines(left, right, top, bottom, left_color, right_color);
  _color1 = top_color | (bottom_color << 7) | (static_cast<std::uint32_t>(diag) << 14) |
            static_cast<std::uint32_t>(pattern);
  return *this;
}

CellFormat& CellFormat::set_color1(unsigned color) {
  _color1 = color;
  flush();
  return *this;
}

CellFormat& CellFormat::set_color2(unsigned short color) {
  _color2 = color;
  flush();
  return *this;
}

CellFormat& CellFormat::set_background(unsigned short color2, unsigned int color1) {
  _color2 = color2;
  _color1 = color1;
  flush();
  return *this;
}

}  // namespace ExcelFormat

// Declared by the workbook: a cell keeps nothing of its format but the XF index.
void YExcel::BasicExcelCell::SetFormat(const ExcelFormat::CellFormat& format) {
  SetXFormatIdx(format.get_xf_idx());
}
