// ExcelFont: a FONT record's fields as a value, and how it compares with a record.
#include "xls/format/excel_font.h"

#include <utility>

#include "platform/text.h"
#include "xls/format/format_text.h"

namespace ExcelFormat {

using YExcel::records::Font;

// The numeric defaults equal the member initialisers of records::Font, so a record left at those
// values can differ from a default ExcelFont only in its name and, since it is not held here, its
// reserved byte.
ExcelFont::ExcelFont()
    : _name(L"Arial"),
      _height(200),
      _weight(400),
      _options(0),
      _color_index(0x7FFF),
      _escapement(0),
      _underline_type(0),
      _family(0),
      _character_set(0) {}

// Height, weight and escapement are unsigned in the record and signed here. The cast keeps the
// bits, so a weight of 0x8000 is held as -32768 and goes back out as 0x8000 through
// fill_font_record.
ExcelFont::ExcelFont(const Font& font)
    : _name(tessel::xls_format::font_name(font)),
      _height(static_cast<short>(font.height)),
      _weight(static_cast<short>(font.weight)),
      _options(font.options),
      _color_index(font.colourIndex),
      _escapement(static_cast<short>(font.escapement)),
      _underline_type(font.underline),
      _family(font.family),
      _character_set(font.characterSet) {}

ExcelFont::ExcelFont(const ExcelFont&) = default;
ExcelFont::ExcelFont(ExcelFont&&) noexcept = default;
ExcelFont& ExcelFont::operator=(const ExcelFont&) = default;
ExcelFont& ExcelFont::operator=(ExcelFont&&) noexcept = default;
ExcelFont::~ExcelFont() = default;

// A null name is stored as an empty one. The name is kept at full length here; the record's limit
// is applied only when it is compared or written.
ExcelFont& ExcelFont::set_font_name(const wchar_t* name) {
  _name = name ? name : L"";
  return *this;
}

// Height is in twentieths of a point, so 200 is 10 pt. Only the low 16 bits survive: 70000 would
// be kept as 4464.
ExcelFont& ExcelFont::set_height(int height) {
  _height = static_cast<short>(height);
  return *this;
}

ExcelFont& ExcelFont::set_weight(int weight) {
  _weight = static_cast<short>(weight);
  return *this;
}

// Only bit 1 changes, so other option bits read from a record survive: 0x0009 becomes 0x000B and
// returns to 0x0009.
ExcelFont& ExcelFont::set_italic(bool italic) {
  _options = static_cast<unsigned short>(italic ? (_options | 0x0002) : (_options & ~0x0002));
  return *this;
}

ExcelFont& ExcelFont::set_underline_type(char type) {
  _underline_type = static_cast<unsigned char>(type);
  return *this;
}

ExcelFont& ExcelFont::set_escapement(short escapement) {
  _escapement = escapement;
  return *this;
}

ExcelFont& ExcelFont::set_color_index(int index) {
  _color_index = static_cast<unsigned short>(index);
  return *this;
}

// The font's own name is cut as it would be for writing before it is compared. Without that, a
// 300-unit name would never equal its stored 255-unit form, and each
// XLSFormatManager::get_font_idx call would append another record.
bool ExcelFont::matches(const Font& font) const {
  // Every field at the record's width: a character set of 134 or a weight above 0x7FFF must
  // not be sign-extended on one side only.
  return font.height == static_cast<std::uint16_t>(_height) &&
         font.weight == static_cast<std::uint16_t>(_weight) && font.options == _options &&
         font.colourIndex == _color_index &&
         font.escapement == static_cast<std::uint16_t>(_escapement) &&
         font.underline == _underline_type && font.family == _family &&
         font.characterSet == _character_set &&
         tessel::xls_format::font_name(font) == tessel::xls_format::record_font_name(_name);
}

}  // namespace ExcelFormat

namespace tessel::xls_format {

constexpr std::size_t kMaxFontName = 255;  // a short string's count byte

std::wstring record_font_name(const std::wstring& name) {
  std::u16string units = platform::to_utf16(name);
  if (units.size() <= kMaxFontName) return name;
  units.resize(kMaxFontName);
  // Cutting 254 plain units followed by a surrogate pair to 255 leaves the pair's first half last;
  // dropping it gives 254.
  if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();  // half a pair
  return platform::from_utf16(units);
}

// Covers the same fields as ExcelFont::matches, and the two must stay in step: a field compared
// but not written could keep an appended record from being found again.
void fill_font_record(const ExcelFormat::ExcelFont& font, YExcel::records::Font& record) {
  record.height = static_cast<std::uint16_t>(font._height);
  record.options = font._options;
  record.colourIndex = font._color_index;
  record.weight = static_cast<std::uint16_t>(font._weight);
  record.escapement = static_cast<std::uint16_t>(font._escapement);
  record.underline = font._underline_type;
  record.family = font._family;
  record.characterSet = font._character_set;
  record.name.Set(record_font_name(font._name).c_str());
}

}  // namespace tessel::xls_format
