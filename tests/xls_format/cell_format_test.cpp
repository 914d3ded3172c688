// The attribute words of CellFormat and their place in the XF record.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "format_fixture.h"

namespace {

using namespace ExcelFormat;
using tessel_test::NewWorkbook;

// Pins the numeric codes and bit positions behind CellFormat and ExcelFont, and the way a format
// becomes an XF index. The fixture tests put an XLSFormatManager over a new workbook of 21 XF
// records, set attributes on a CellFormat, then read the packed words back through its getters or
// look at the record in globals(). get_xf_idx() is the turning point: it returns a cached index if
// there is one, else it searches the workbook's records and appends one when none matches. Setters
// drop that cache, so attributes are set first and the index is asked for last.
TEST(FormatEnumerations, LineStylesAndPatternsHaveTheirRecordCodes) {
  EXPECT_EQ(0u, EXCEL_LS_NO_LINE);
  EXPECT_EQ(1u, EXCEL_LS_THIN);
  EXPECT_EQ(6u, EXCEL_LS_DOUBLE);
  EXPECT_EQ(13u, EXCEL_LS_SLANTED_MEDIUM_DASH_DOT);
  EXPECT_EQ(0u, COLOR1_PAT_NONE);
  EXPECT_EQ(0x04000000u, COLOR1_PAT_SOLID);
  // Pattern codes are stored already shifted to bit 26: solid is 1 << 26 = 0x04000000, so they can
  // be ORed straight into colour1.
  EXPECT_EQ(4u << 26, COLOR1_PAT_LIGHT_GRAY);
  EXPECT_EQ(18u << 26, COLOR1_PAT_GRAY_0625);
  // 18 fits in six bits, so ORing it with the full mask 63 << 26 adds nothing; a code with a bit
  // below 26 would change the result.
  EXPECT_EQ(0xFC000000u, COLOR1_PAT_GRAY_0625 | (63u << 26));
}

TEST_F(NewWorkbook, BorderWordsPackAsTheXFRecordHoldsThem) {
  XLSFormatManager mgr(xls);
  CellFormat fmt(mgr);
  fmt.set_color1(0x1234);
  fmt.set_borderlines(EXCEL_LS_THIN, EXCEL_LS_MEDIUM, EXCEL_LS_DASHED, EXCEL_LS_DOTTED, 8, 9);
  // Four line styles of four bits each come first, left at bit 0, then right, top and bottom: 1,
  // 2, 3, 4 give 0x4321. Left colour 8 << 16 is 0x00080000 and right colour 9 << 23 is 0x04800000.
  EXPECT_EQ(0x04884321, fmt.get_borderlines());
  EXPECT_EQ(0x1234, fmt.get_color1()) << "the six-argument form leaves colour1";

  fmt.set_borderlines(EXCEL_LS_THICK, EXCEL_LS_DOUBLE, EXCEL_LS_HAIR, EXCEL_LS_MEDIUM_DASHED,
                      0x7F, 0x40, 10, 11, EXCEL_LS_THIN, COLOR1_PAT_SOLID);
  // 0x7F fills the seven bits of the left colour and 0x40 sets the top bit of the right one, so
  // neighbouring fields that overlapped would show here.
  EXPECT_EQ(static_cast<int>(0x5 | 0x6 << 4 | 0x7 << 8 | 0x8 << 12 | 0x7Fu << 16 | 0x40u << 23),
            fmt.get_borderlines());
  // The ten-argument form also rewrites colour1: top colour at bit 0, bottom colour at bit 7, the
  // ninth argument at bit 14 and the pattern from bit 26, here 0x0400458A.
  EXPECT_EQ(static_cast<int>(10 | 11 << 7 | 1 << 14 | COLOR1_PAT_SOLID), fmt.get_color1());

  // Arguments are not masked: a colour wider than seven bits runs into the next field.
  fmt.set_borderlines(EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE,
                      0x80, 0);
  // 0x80 << 16 is bit 23, the lowest bit of the right colour, so left colour 128 reads back as
  // left 0 and right 1.
  EXPECT_EQ(0x00800000, fmt.get_borderlines());

  fmt.set_background(0x200D, COLOR1_PAT_LIGHT_GRAY);
  EXPECT_EQ(0x200D, fmt.get_color2());
  // The whole word is replaced: the top and bottom colours left in colour1 by the ten-argument
  // call are gone, and only the pattern remains.
  EXPECT_EQ(static_cast<int>(COLOR1_PAT_LIGHT_GRAY), fmt.get_color1());
}

TEST_F(NewWorkbook, WrappingIsBitThreeOfTheAlignment) {
  XLSFormatManager mgr(xls);
  CellFormat fmt(mgr);
  EXPECT_EQ(0x20, fmt.get_alignment());
  EXPECT_FALSE(fmt.is_wrapping());
  fmt.set_wrapping(true);
  EXPECT_EQ(0x28, fmt.get_alignment());
  EXPECT_TRUE(fmt.is_wrapping());
  fmt.set_wrapping(false);
  EXPECT_EQ(0x20, fmt.get_alignment());
  fmt.set_alignment(static_cast<char>(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_CENTRED | 0x08));
  EXPECT_TRUE(fmt.is_wrapping());
  fmt.set_wrapping(false);
  // 0x02 | 0x10 | 0x08 is 0x1A; clearing the wrap bit must leave both centring codes, 0x12.
  EXPECT_EQ(0x12, fmt.get_alignment());
}

TEST(ExcelFontFields, ItalicIsBitOneOfTheOptions) {
  ExcelFont font;
  // 0x0008 is the strike-out bit; it is set beforehand to show that switching italic on and off
  // touches 0x0002 alone.
  font._options = 0x0008;
  font.set_italic(true);
  EXPECT_EQ(0x000A, font._options);
  font.set_italic(false);
  EXPECT_EQ(0x0008, font._options);
}

TEST(ExcelFontFields, DefaultsAndSixteenBitCuts) {
  ExcelFont font;
  EXPECT_EQ(L"Arial", font._name);
  EXPECT_EQ(200, font._height);
  EXPECT_EQ(400, font._weight);
  EXPECT_EQ(0x7FFF, font._color_index);
  // Height and colour keep their low 16 bits: 0x10000 + 240 becomes 240 and 0x12345 becomes
  // 0x2345. The weight is held signed, so -1 stays -1.
  font.set_height(0x10000 + 240).set_color_index(0x12345).set_weight(-1);
  EXPECT_EQ(240, font._height);
  EXPECT_EQ(0x2345, font._color_index);
  EXPECT_EQ(-1, font._weight);
  font.set_underline_type(static_cast<char>(EXCEL_UNDERLINE_DOUBLE_ACCOUNTING));
  EXPECT_EQ(0x22, font._underline_type);
}

TEST_F(NewWorkbook, EverySetterDropsTheCachedIndex) {
  XLSFormatManager mgr(xls);
  // Each setter writes the value the format already has; the cached XF 7 must still give way
  // to a search, which finds XF 0.
  const std::vector<std::function<void(CellFormat&)>> setters = {
      [](CellFormat& f) { f.set_font(ExcelFont()); },
      [](CellFormat& f) { f.set_format_string(std::wstring(L"General")); },
      [](CellFormat& f) { f.set_format_string(std::string("General")); },
      [](CellFormat& f) { f.set_alignment(0x20); },
      [](CellFormat& f) { f.set_wrapping(false); },
      [](CellFormat& f) { f.set_rotation(0); },
      [](CellFormat& f) { f.set_text_props(0); },
      [](CellFormat& f) { f.set_borderlines(0); },
      [](CellFormat& f) {
        f.set_borderlines(EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE,
                          EXCEL_LS_NO_LINE, 0, 0);
      },
      [](CellFormat& f) {
        f.set_borderlines(EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE,
                          EXCEL_LS_NO_LINE, 0, 0, 0, 0, EXCEL_LS_NO_LINE, COLOR1_PAT_NONE);
      },
      [](CellFormat& f) { f.set_color1(0); },
      [](CellFormat& f) { f.set_color2(0x20C0); },
      [](CellFormat& f) { f.set_background(0x20C0, 0); },
  };
  // Every setter gets a fresh CellFormat holding index 7, because an index already dropped by one
  // setter would hide that the next one fails to drop it.
  for (std::size_t i = 0; i < setters.size(); ++i) {
    CellFormat fmt(mgr, globals().xfs[7], 7);
    EXPECT_EQ(7, fmt.get_xf_idx());
    setters[i](fmt);
    EXPECT_EQ(0, fmt.get_xf_idx()) << "setter " << i;
  }
  // All the searches ended at an existing record, so neither an XF nor a FORMAT record was added.
  EXPECT_EQ(21u, xfs());
  EXPECT_EQ(0u, formats());
}

TEST_F(NewWorkbook, TheEightAttributesCrossTheXFRecordUnchanged) {
  XLSFormatManager mgr(xls);
  // These fonts take indices 1, 2, 3 and 5, as index 4 is skipped. The font used below is thus one
  // whose index differs from its position in the font list.
  for (const wchar_t* name : {L"A", L"B", L"C", L"D"}) mgr.get_font_idx(ExcelFont().set_font_name(name));
  CellFormat fmt(mgr, ExcelFont().set_font_name(L"D"));
  // set_alignment writes 0x12 over the default 0x20, and set_wrapping then adds 0x08, which gives
  // the 0x1A expected in the record.
  fmt.set_format_string(L"0.0%")
      .set_alignment(static_cast<char>(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_CENTRED))
      .set_wrapping(true)
      .set_rotation(90)
      .set_text_props(0x12)
      .set_borderlines(EXCEL_LS_THIN, EXCEL_LS_MEDIUM, EXCEL_LS_DASHED, EXCEL_LS_DOTTED, 8, 9,
                       10, 11, EXCEL_LS_NO_LINE, COLOR1_PAT_SOLID)
      .set_color2(static_cast<unsigned short>(13 | 64 << 7));
  // This call appends the record, and the subscripts below rely on it being number 21.
  ASSERT_EQ(21, fmt.get_xf_idx());

  // The appended record in the stream, field by field:
  const std::array<std::uint8_t, 24> expected = {
      0xE0, 0x00, 0x14, 0x00,  // XF, 20 bytes
      0x05, 0x00,              // font index 5 (the fourth font added)
      0xA4, 0x00,              // format index 164
      0x78, 0x00,              // cell XF, parent style 7
      0x1A,                    // centred, wrapped, vertically centred
      0x5A,                    // 90 degrees
      0x12,                    // indent 2, shrink to fit
      0x00,                    // no used-attribute flags
      0x21, 0x43, 0x88, 0x04,  // thin/medium/dashed/dotted, left colour 8, right colour 9
      0x8A, 0x05, 0x00, 0x04,  // top colour 10, bottom colour 11, solid fill
      0x0D, 0x20,              // pattern colours 13 on 64
  };
  std::array<std::uint8_t, 24> written{};
  ASSERT_EQ(24u, globals().xfs[21].Write(written.data()));
  EXPECT_EQ(expected, written);

  YExcel::records::XF read;
  ASSERT_EQ(24u, read.Read(expected.data(), expected.size()));
  // The record is decoded from the expected bytes, not from the written ones, so reading is
  // checked independently of writing.
  CellFormat back(mgr, read, 21);
  EXPECT_TRUE(back.matches(globals().xfs[21]));
  EXPECT_EQ(5, back.get_font_idx());
  EXPECT_EQ(164, back.get_fmt_idx());
  EXPECT_EQ(0x1A, back.get_alignment());
  EXPECT_EQ(90, back.get_rotation());
  EXPECT_EQ(0x12, back.get_text_props());
  EXPECT_EQ(0x04884321, back.get_borderlines());
  EXPECT_EQ(0x0400058A, back.get_color1());
  EXPECT_EQ(0x200D, back.get_color2());
  EXPECT_EQ(L"0.0%", back.get_format_string());
  EXPECT_EQ(L"D", back.get_font()._name);
}

TEST_F(NewWorkbook, AFormatTakenFromACellCopiesItsXF) {
  XLSFormatManager mgr(xls);
  CellFormat red(mgr);
  red.set_background(0x200A, COLOR1_PAT_SOLID);
  YExcel::BasicExcelCell* cell = xls.GetWorksheet(0)->Cell(1, 1);
  cell->SetFormat(red);
  ASSERT_EQ(21, cell->GetXFormatIdx());

  CellFormat copy(mgr, cell);
  EXPECT_EQ(21, copy.get_xf_idx());
  EXPECT_TRUE(copy.matches(globals().xfs[21]));
  // The copy starts with the cell's index 21; the change drops it, and as no record has these
  // attributes yet, XF 22 is appended.
  copy.set_wrapping(true);
  EXPECT_EQ(22, copy.get_xf_idx());

  // A cell whose XF index names no record, or no cell at all: defaults, resolved by search.
  cell->SetXFormatIdx(500);
  EXPECT_EQ(0, CellFormat(mgr, cell).get_xf_idx());
  EXPECT_EQ(0, CellFormat(mgr, static_cast<const YExcel::BasicExcelCell*>(nullptr)).get_xf_idx());
  // An index past the end yields XF 0, while 22, the last record present, yields itself.
  EXPECT_EQ(&globals().xfs[0], &mgr.get_XF(500));
  EXPECT_EQ(&globals().xfs[22], &mgr.get_XF(22));
}

TEST_F(NewWorkbook, EightBitFormatStringsAreWidened) {
  XLSFormatManager mgr(xls);
  CellFormat fmt(mgr);
  fmt.set_format_string(std::string("0.0 \"kg\""));
  EXPECT_EQ(164, fmt.get_fmt_idx());
  EXPECT_EQ(L"0.0 \"kg\"", fmt.get_format_string());
  // Bytes the C locale cannot widen are taken as Latin-1, as BIFF8 itself stores 8-bit text.
  fmt.set_format_string(std::string("0.0 \xB0" "C"));
  EXPECT_EQ(L"0.0 \u00B0C", fmt.get_format_string());
}

}  // namespace
