// Cell formatting for BasicExcel workbooks: fonts, number formats, alignment, borders and fill
// patterns, resolved to the FONT, FORMAT and XF records of the workbook globals.
//
//   XLSFormatManager mgr(workbook);
//   CellFormat fmt(mgr, ExcelFont().set_weight(FW_BOLD_WEIGHT));
//   fmt.set_format_string(L"0.00%").set_alignment(EXCEL_HALIGN_RIGHT | EXCEL_VALIGN_BOTTOM);
//   sheet->Cell(0, 0)->SetFormat(fmt);  // one XF search, then cached in `fmt`
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tessel/export.h"

namespace YExcel {
class BasicExcel;
class BasicExcelCell;
namespace records {
class Font;
class XF;
}  // namespace records
}  // namespace YExcel

namespace ExcelFormat {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;

// Border line styles: the 4-bit line style codes of BIFF8.
enum EXCEL_LS : unsigned {
  EXCEL_LS_NO_LINE = 0x00,
  EXCEL_LS_THIN = 0x01,
  EXCEL_LS_MEDIUM = 0x02,
  EXCEL_LS_DASHED = 0x03,
  EXCEL_LS_DOTTED = 0x04,
  EXCEL_LS_THICK = 0x05,
  EXCEL_LS_DOUBLE = 0x06,
  EXCEL_LS_HAIR = 0x07,
  EXCEL_LS_MEDIUM_DASHED = 0x08,
  EXCEL_LS_DASH_DOT = 0x09,
  EXCEL_LS_MEDIUM_DASH_DOT = 0x0A,
  EXCEL_LS_DASH_DOT_DOT = 0x0B,
  EXCEL_LS_MEDIUM_DASH_DOT_DOT = 0x0C,
  EXCEL_LS_SLANTED_MEDIUM_DASH_DOT = 0x0D,
};

// Fill patterns, already in place for colour1 (pattern code << 26), so they OR in unchanged.
enum COLOR1_PAT : unsigned {
  COLOR1_PAT_NONE = 0u << 26,
  COLOR1_PAT_SOLID = 1u << 26,
  COLOR1_PAT_MEDIUM_GRAY = 2u << 26,  // 50 %
  COLOR1_PAT_DARK_GRAY = 3u << 26,    // 75 %
  COLOR1_PAT_LIGHT_GRAY = 4u << 26,   // 25 %
  COLOR1_PAT_DARK_HORIZONTAL = 5u << 26,
  COLOR1_PAT_DARK_VERTICAL = 6u << 26,
  COLOR1_PAT_DARK_DOWN_DIAGONAL = 7u << 26,
  COLOR1_PAT_DARK_UP_DIAGONAL = 8u << 26,
  COLOR1_PAT_DARK_GRID = 9u << 26,
  COLOR1_PAT_DARK_TRELLIS = 10u << 26,
  COLOR1_PAT_LIGHT_HORIZONTAL = 11u << 26,
  COLOR1_PAT_LIGHT_VERTICAL = 12u << 26,
  COLOR1_PAT_LIGHT_DOWN_DIAGONAL = 13u << 26,
  COLOR1_PAT_LIGHT_UP_DIAGONAL = 14u << 26,
  COLOR1_PAT_LIGHT_GRID = 15u << 26,
  COLOR1_PAT_LIGHT_TRELLIS = 16u << 26,
  COLOR1_PAT_GRAY_125 = 17u << 26,  // 12.5 %
  COLOR1_PAT_GRAY_0625 = 18u << 26,  // 6.25 %
};

// Horizontal (bits 0-2) and vertical (bits 4-6) alignment for CellFormat::set_alignment; OR
// one of each (and EXCEL_JUSTIFY_LAST_LINE) together. The wrap flag has its own setter.
enum EXCEL_ALIGNMENT : unsigned char {
  EXCEL_HALIGN_GENERAL = 0x00,
  EXCEL_HALIGN_LEFT = 0x01,
  EXCEL_HALIGN_CENTRED = 0x02,
  EXCEL_HALIGN_RIGHT = 0x03,
  EXCEL_HALIGN_FILL = 0x04,
  EXCEL_HALIGN_JUSTIFY = 0x05,
  EXCEL_HALIGN_CENTRED_ACROSS = 0x06,
  EXCEL_HALIGN_DISTRIBUTED = 0x07,
  EXCEL_VALIGN_TOP = 0x00,
  EXCEL_VALIGN_CENTRED = 0x10,
  EXCEL_VALIGN_BOTTOM = 0x20,
  EXCEL_VALIGN_JUSTIFY = 0x30,
  EXCEL_VALIGN_DISTRIBUTED = 0x40,
  EXCEL_JUSTIFY_LAST_LINE = 0x80,
};

// Font weights and underline types of the FONT record.
enum : short { FW_NORMAL_WEIGHT = 400, FW_BOLD_WEIGHT = 700 };
enum EXCEL_UNDERLINE : unsigned char {
  EXCEL_UNDERLINE_NONE = 0x00,
  EXCEL_UNDERLINE_SINGLE = 0x01,
  EXCEL_UNDERLINE_DOUBLE = 0x02,
  EXCEL_UNDERLINE_SINGLE_ACCOUNTING = 0x21,
  EXCEL_UNDERLINE_DOUBLE_ACCOUNTING = 0x22,
};
enum EXCEL_ESCAPEMENT : short {
  EXCEL_ESCAPEMENT_NONE = 0,
  EXCEL_ESCAPEMENT_SUPERSCRIPT = 1,
  EXCEL_ESCAPEMENT_SUBSCRIPT = 2,
};

// The number formats every reader knows without a FORMAT record (indices 0-22 and 37-49).
struct BuiltinFormat {
  int index;
  const wchar_t* format;
};
constexpr int BUILTIN_FORMAT_COUNT = 36;
constexpr int FIRST_USER_FORMAT_INDEX = 164;
TESSEL_API const BuiltinFormat* builtin_formats();  // BUILTIN_FORMAT_COUNT entries, ascending

// One font, independent of any workbook until a manager looks it up.
struct TESSEL_API ExcelFont {
  ExcelFont();
  explicit ExcelFont(const YExcel::records::Font& font);
  ExcelFont(const ExcelFont&);
  ExcelFont(ExcelFont&&) noexcept;
  ExcelFont& operator=(const ExcelFont&);
  ExcelFont& operator=(ExcelFont&&) noexcept;
  ~ExcelFont();

  ExcelFont& set_font_name(const wchar_t* name);
  ExcelFont& set_height(int height);  // 1/20 point
  ExcelFont& set_weight(int weight);  // 400 normal, 700 bold
  ExcelFont& set_italic(bool italic);
  ExcelFont& set_underline_type(char type);
  ExcelFont& set_escapement(short escapement);
  ExcelFont& set_color_index(int index);

  bool matches(const YExcel::records::Font& font) const;

  std::wstring _name;
  short _height;
  short _weight;
  unsigned short _options;  // bit 1: italic
  unsigned short _color_index;
  short _escapement;
  unsigned char _underline_type;
  unsigned char _family;
  unsigned char _character_set;
};

struct CellFormat;

// Bound to one workbook: finds or appends the FONT, FORMAT and XF records that fonts, format
// strings and cell formats stand for. It follows the workbook through New and Load (its
// format tables are rebuilt, and cached XF indices of its formats looked up again). Use one
// manager per workbook: two would give two new formats the same index.
struct TESSEL_API XLSFormatManager {
  explicit XLSFormatManager(BasicExcel& workbook);
  XLSFormatManager(const XLSFormatManager& other);
  XLSFormatManager(XLSFormatManager&& other) noexcept;
  ~XLSFormatManager();
  XLSFormatManager& operator=(const XLSFormatManager&) = delete;
  XLSFormatManager& operator=(XLSFormatManager&&) = delete;

  int get_font_idx(const ExcelFont& font);
  const YExcel::records::Font& get_font(const CellFormat& format) const;

  int get_format_idx(const std::wstring& format);
  std::wstring get_format_string(const CellFormat& format) const;

  int get_xf_idx(const CellFormat& format);
  const YExcel::records::XF& get_XF(int xf_idx) const;

  BasicExcel& get_workbook() const { return _workbook; }

private:
  friend struct CellFormat;
  // The format tables follow the workbook: after its New or Load they are built again from
  // its FORMAT records before the next lookup.
  void sync() const;

  BasicExcel& _workbook;
  mutable int _next_fmt_idx;
  mutable std::map<int, std::wstring> _formats;
  mutable std::map<std::wstring, int> _formats_rev;
  mutable std::uint64_t _generation;
};

// The attributes of one XF record, resolved to an XF index on demand and cached.
struct TESSEL_API CellFormat {
  explicit CellFormat(XLSFormatManager& mgr);
  CellFormat(XLSFormatManager& mgr, const ExcelFont& font);
  CellFormat(XLSFormatManager& mgr, const YExcel::records::XF& xf, int xf_idx);
  CellFormat(XLSFormatManager& mgr, const BasicExcelCell* cell);

  void flush() { _xf_idx = -1; }
  int get_xf_idx() const;
  void get_xf(YExcel::records::XF& xf) const;
  bool matches(const YExcel::records::XF& xf) const;

  ExcelFont get_font() const;
  CellFormat& set_font(const ExcelFont& font);

  std::wstring get_format_string() const;
  CellFormat& set_format_string(const std::wstring& format);
  CellFormat& set_format_string(const std::string& format);

  int get_font_idx() const { return _font_idx; }
  int get_fmt_idx() const { return _fmt_idx; }
  XLSFormatManager& get_format_manager() const { return *_mgr; }

  char get_alignment() const { return static_cast<char>(_alignment); }
  CellFormat& set_alignment(char alignment);
  bool is_wrapping() const { return (_alignment & 0x08) != 0; }
  CellFormat& set_wrapping(bool wrap);

  // 0-90: degrees anticlockwise, 91-180: 90 + degrees clockwise, 255: stacked letters.
  char get_rotation() const { return static_cast<char>(_rotation); }
  CellFormat& set_rotation(char rotation);

  // Indent in bits 0-3, shrink-to-fit in bit 4, reading order in bits 6-7.
  char get_text_props() const { return static_cast<char>(_text_props); }
  CellFormat& set_text_props(char text_props);

  int get_borderlines() const { return static_cast<int>(_borderlines); }
  CellFormat& set_borderlines(int borderlines);
  CellFormat& set_borderlines(EXCEL_LS left, EXCEL_LS right, EXCEL_LS top, EXCEL_LS bottom,
                              unsigned left_color, unsigned right_color);
  CellFormat& set_borderlines(EXCEL_LS left, EXCEL_LS right, EXCEL_LS top, EXCEL_LS bottom,
                              unsigned left_color, unsigned right_color, unsigned top_color,
                              unsigned bottom_color, EXCEL_LS diag, COLOR1_PAT pattern);

  int get_color1() const { return static_cast<int>(_color1); }
  CellFormat& set_color1(unsigned color);
  unsigned short get_color2() const { return _color2; }
  CellFormat& set_color2(unsigned short color);
  // colour2 (pattern foreground | background << 7) and colour1 (pattern, border colours).
  CellFormat& set_background(unsigned short color2, unsigned int color1);

private:
  void init();
  void init(const YExcel::records::XF& xf, int xf_idx);

  XLSFormatManager* _mgr;
  // The cached XF index holds for the workbook generation it was found in (a Load or New
  // since then makes the format look it up again).
  mutable int _xf_idx;
  mutable std::uint64_t _xf_generation;
  int _font_idx;
  int _fmt_idx;
  unsigned char _alignment;
  unsigned char _rotation;
  unsigned char _text_props;
  std::uint32_t _borderlines;
  std::uint32_t _color1;
  unsigned short _color2;
};

}  // namespace ExcelFormat
