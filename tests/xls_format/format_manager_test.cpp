// Number formats, fonts and XF records as the manager finds or appends them.
#include <string>

#include "format_fixture.h"
#include "platform/text.h"

namespace {

using namespace ExcelFormat;
using tessel_test::NewWorkbook;

// Checks how XLSFormatManager turns number formats, fonts and cell formats into record indices: an
// equal entry is found and reused, otherwise a record is appended to the workbook. Most tests
// start from the fixture's new workbook, build a manager over it, ask for an index and then count
// the records, since a failed match shows up as an extra record. Records that a loaded file would
// bring are pushed into globals() before the manager is made. The later tests cover cached XF
// indices, the 16-bit limits of the records, and copying and moving a manager.
TEST(BuiltinFormats, ThirtySixAscendingWithTheGaps) {
  const BuiltinFormat* table = builtin_formats();
  for (int i = 0; i < BUILTIN_FORMAT_COUNT; ++i) {
    int index = table[i].index;
    EXPECT_TRUE((index >= 0 && index <= 22) || (index >= 37 && index <= 49)) << index;
    if (i > 0) {
      // Strict order also rules out duplicates. The two permitted ranges hold 23 and 13 indices,
      // so a table of 36 ascending entries has to contain each of them once.
      EXPECT_LT(table[i - 1].index, index);
    }
  }
  EXPECT_EQ(0, table[0].index);
  EXPECT_EQ(49, table[BUILTIN_FORMAT_COUNT - 1].index);
}

TEST_F(NewWorkbook, BuiltinStringsResolveWithoutRecords) {
  XLSFormatManager mgr(xls);
  const struct {
    const wchar_t* text;
    int index;
  } cases[] = {
      {L"General", 0},
      {L"0.00", 2},
      {L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", 8},
      {L"# ?\?/?\?", 13},
      {L"M/D/YY h:mm", 22},
      {L"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 44},
      {L"[h]:mm:ss", 46},
      {L"@", 49},
  };
  for (const auto& c : cases) EXPECT_EQ(c.index, mgr.get_format_idx(c.text)) << c.text;
  EXPECT_EQ(0u, formats());
}

TEST_F(NewWorkbook, NewFormatStringsAreNumberedFrom164AndRecordedOnce) {
  XLSFormatManager mgr(xls);
  // With no FORMAT record in the workbook, numbering starts at 164, and the record is written by
  // the lookup itself.
  EXPECT_EQ(164, mgr.get_format_idx(L"0.000"));
  ASSERT_EQ(1u, formats());
  const auto& record = globals().formats[0];
  EXPECT_EQ(164, record.index);
  EXPECT_TRUE(record.format.IsWide());
  EXPECT_EQ(u"0.000", record.format.Units());

  EXPECT_EQ(164, mgr.get_format_idx(L"0.000"));
  EXPECT_EQ(1u, formats());
  EXPECT_EQ(165, mgr.get_format_idx(L"yyyy-mm-dd"));
  EXPECT_EQ(2u, formats());
  // Case matters: "General" is built in, "general" is not.
  EXPECT_EQ(166, mgr.get_format_idx(L"general"));
}

TEST_F(NewWorkbook, FormatRecordsOfTheWorkbookJoinTheTables) {
  add_format_record(164, L"0.0");
  add_format_record(200, L"#,##0.000");
  add_format_record(7, L"#,##0.00 \"\u20AC\"");  // a loaded file's own currency format
  add_format_record(170, L"dd/mm/yyyy");
  add_format_record(180, L"dd/mm/yyyy");
  YExcel::records::Format narrow;  // 8-bit record text is Latin-1
  narrow.index = 190;
  narrow.format.Set("0.00 \xA3");
  globals().formats.push_back(narrow);

  XLSFormatManager mgr(xls);
  // A new format is numbered one past the highest index in use, 200 here, and does not fill the
  // gaps between 164 and 200.
  EXPECT_EQ(201, mgr.get_format_idx(L"0.0000"));
  // Two records carry this text, 170 and 180, and the later one answers the lookup.
  EXPECT_EQ(180, mgr.get_format_idx(L"dd/mm/yyyy"));
  EXPECT_EQ(164, mgr.get_format_idx(L"0.0"));
  EXPECT_EQ(190, mgr.get_format_idx(L"0.00 \u00A3"));

  // The other direction, index to text: a record replaces the built-in string of its index, as 7
  // shows, while 8 has no record and keeps the built-in one.
  const struct {
    int index;
    std::wstring text;
  } lookups[] = {
      {7, L"#,##0.00 \"\u20AC\""},
      {8, L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
      {30, L"General"},  // neither built in nor recorded
      {163, L"General"},
      {190, L"0.00 \u00A3"},
  };
  for (const auto& l : lookups) {
    YExcel::records::XF xf;
    xf.formatIndex = static_cast<std::uint16_t>(l.index);
    CellFormat at(mgr, xf, 0);
    EXPECT_EQ(l.text, at.get_format_string()) << l.index;
  }
}

TEST_F(NewWorkbook, FontsGetIndicesPastTheMissingFour) {
  XLSFormatManager mgr(xls);
  const wchar_t* names[] = {L"Times New Roman", L"Courier New", L"Verdana", L"Tahoma"};
  // Index 4 does not exist in the file format, so the record at position 4 is addressed as 5.
  // Position 0 is the workbook's own font.
  const int expected[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(expected[i], mgr.get_font_idx(ExcelFont().set_font_name(names[i])));
  EXPECT_EQ(5u, fonts());
  // The second pass must translate positions to indices in the same way when it finds a font as
  // when it appended it, and add nothing.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(expected[i], mgr.get_font_idx(ExcelFont().set_font_name(names[i])));
  EXPECT_EQ(5u, fonts());
  EXPECT_EQ(0, mgr.get_font_idx(ExcelFont()));  // the workbook's own Arial 10

  CellFormat fmt(mgr, ExcelFont().set_font_name(L"Tahoma"));
  EXPECT_EQ(5, fmt.get_font_idx());
  // Back from index to position: 5 means the fifth record, fonts[4].
  EXPECT_EQ(&globals().fonts[4], &mgr.get_font(fmt));
  EXPECT_EQ(L"Tahoma", fmt.get_font()._name);
}

TEST_F(NewWorkbook, FontIndicesWithoutARecordGiveTheFirstFont) {
  XLSFormatManager mgr(xls);
  // The workbook has one font, so only index 0 names a record. The cast turns -1 into 0xFFFF, the
  // same value as the last case.
  for (int index : {-1, 1, 6, 0xFFFF}) {
    YExcel::records::XF xf;
    xf.fontIndex = static_cast<std::uint16_t>(index);
    CellFormat fmt(mgr, xf, 0);
    EXPECT_EQ(&globals().fonts[0], &mgr.get_font(fmt)) << index;
  }
}

TEST_F(NewWorkbook, EveryFontFieldTakesPartInTheMatch) {
  XLSFormatManager mgr(xls);
  ExcelFont plain;
  ExcelFont variants[] = {
      ExcelFont(plain).set_font_name(L"arial"),
      ExcelFont(plain).set_height(240),
      ExcelFont(plain).set_weight(700),
      ExcelFont(plain).set_italic(true),
      ExcelFont(plain).set_underline_type(EXCEL_UNDERLINE_DOUBLE_ACCOUNTING),
      ExcelFont(plain).set_escapement(EXCEL_ESCAPEMENT_SUPERSCRIPT),
      ExcelFont(plain).set_color_index(10),
      [&] { ExcelFont f = plain; f._family = 2; return f; }(),
      [&] { ExcelFont f = plain; f._character_set = 134; return f; }(),  // GB2312, > 127
      [&] { ExcelFont f = plain; f._options = 0x0008; return f; }(),  // strike-out
  };
  std::size_t before = fonts();
  for (const ExcelFont& f : variants) {
    int index = mgr.get_font_idx(f);
    // Each variant differs from the workbook's font in one field; getting 0 would mean that the
    // comparison ignored that field.
    EXPECT_NE(0, index);
    EXPECT_EQ(index, mgr.get_font_idx(f)) << "a second lookup must find the same record";
  }
  // One record per variant: they are also told apart from each other, and the repeated lookups
  // appended nothing.
  EXPECT_EQ(before + std::size(variants), fonts());
}

TEST_F(NewWorkbook, FontRecordsCarryTheFontInUtf16) {
  XLSFormatManager mgr(xls);
  ExcelFont song;
  song.set_font_name(L"\u5B8B\u4F53").set_height(280).set_weight(700).set_italic(true)
      .set_underline_type(EXCEL_UNDERLINE_SINGLE).set_escapement(EXCEL_ESCAPEMENT_SUBSCRIPT)
      .set_color_index(12);
  song._family = 3;
  song._character_set = 134;
  int index = mgr.get_font_idx(song);
  ASSERT_EQ(1, index);
  const auto& record = globals().fonts[1];
  EXPECT_TRUE(record.name.IsWide());
  EXPECT_EQ(L"\u5B8B\u4F53", record.name.WideText());
  EXPECT_EQ(280, record.height);
  EXPECT_EQ(700, record.weight);
  // Only the italic bit is set; boldness travels in the weight of 700 and leaves no mark in the
  // options.
  EXPECT_EQ(0x0002, record.options);
  EXPECT_EQ(12, record.colourIndex);
  EXPECT_EQ(2, record.escapement);
  EXPECT_EQ(1, record.underline);
  EXPECT_EQ(3, record.family);
  EXPECT_EQ(134, record.characterSet);

  // Back from record to font: the name, options and character set must survive, or a font read
  // from a workbook would not match its own record.
  ExcelFont back(record);
  EXPECT_TRUE(back.matches(record));
  EXPECT_EQ(song._name, back._name);
  EXPECT_EQ(song._options, back._options);
  EXPECT_EQ(song._character_set, back._character_set);
}

TEST_F(NewWorkbook, AnEightBitFontNameMatchesItsWideForm) {
  YExcel::records::Font loaded;
  loaded.name.Set("Fran\xE7ois");  // Latin-1, as a loaded file may store it
  globals().fonts.push_back(loaded);
  XLSFormatManager mgr(xls);
  // Names are compared as text, not as stored bytes, so 0xE7 in an 8-bit record equals U+00E7 in
  // the font asked for.
  EXPECT_EQ(1, mgr.get_font_idx(ExcelFont().set_font_name(L"Fran\u00E7ois")));
  EXPECT_EQ(2u, fonts());
}

TEST_F(NewWorkbook, OverlongFontNamesAreCutToWhatTheRecordHolds) {
  XLSFormatManager mgr(xls);
  std::wstring name(300, L'n');
  int index = mgr.get_font_idx(ExcelFont().set_font_name(name.c_str()));
  // The name asked for still has 300 characters while the record holds 255. Unless the comparison
  // allows for the cut, each lookup would append another font.
  EXPECT_EQ(index, mgr.get_font_idx(ExcelFont().set_font_name(name.c_str())));
  ASSERT_EQ(2u, fonts());
  EXPECT_EQ(255u, globals().fonts[1].name.WideText().size());
}

TEST_F(NewWorkbook, ADefaultFormatIsXFZeroWithoutASearch) {
  XLSFormatManager mgr(xls);
  CellFormat fmt(mgr);
  YExcel::BasicExcelCell* cell = xls.GetWorksheet(0)->Cell(0, 0);
  // Index 9 is put in first so that the 0 seen afterwards must come from SetFormat and not from
  // the cell's initial state.
  cell->SetXFormatIdx(9);
  cell->SetFormat(fmt);
  EXPECT_EQ(0, cell->GetXFormatIdx());
  EXPECT_EQ(21u, xfs());

  // flush drops the cached index, so the next call has to search the records.
  fmt.flush();
  EXPECT_EQ(0, fmt.get_xf_idx());  // found by search: XF 0 has the default attributes
  EXPECT_EQ(21u, xfs());
}

TEST_F(NewWorkbook, TheFirstNewXFIs21AndInheritsFromStyle7) {
  XLSFormatManager mgr(xls);
  CellFormat fmt(mgr);
  fmt.set_wrapping(true);
  YExcel::BasicExcelCell* cell = xls.GetWorksheet(0)->Cell(2, 3);
  cell->SetFormat(fmt);
  EXPECT_EQ(21, cell->GetXFormatIdx());
  EXPECT_EQ(21, fmt.get_xf_idx());
  ASSERT_EQ(22u, xfs());
  const auto& xf = globals().xfs[21];
  // The parent style sits from bit 4 upwards: 0x78 >> 4 is 7.
  EXPECT_EQ(0x0078, xf.protectionType);
  EXPECT_EQ(0, xf.usedAttributes);
  EXPECT_EQ(0x28, xf.alignment);
  EXPECT_EQ(0x20C0, xf.colour2);

  // A separate object with equal attributes resolves to the same record: matching goes by value,
  // not by CellFormat object.
  CellFormat same(mgr);
  same.set_wrapping(true);
  EXPECT_EQ(21, same.get_xf_idx());
  EXPECT_EQ(22u, xfs());
}

TEST_F(NewWorkbook, ACachedIndexIsTakenAsItIs) {
  XLSFormatManager mgr(xls);
  // The index passed in is cached. SetFormat uses it unchecked, although a search would stop at
  // the equal XF 0, as it does after flush.
  CellFormat fmt(mgr, globals().xfs[7], 7);  // same attributes as XF 0
  YExcel::BasicExcelCell* cell = xls.GetWorksheet(0)->Cell(0, 0);
  cell->SetFormat(fmt);
  EXPECT_EQ(7, cell->GetXFormatIdx());
  fmt.flush();
  cell->SetFormat(fmt);
  EXPECT_EQ(0, cell->GetXFormatIdx());
}

TEST_F(NewWorkbook, AttributesWithTheHighBitSetMatchTheirRecords) {
  XLSFormatManager mgr(xls);
  CellFormat formats[] = {
      CellFormat(mgr).set_rotation(static_cast<char>(180)),
      CellFormat(mgr).set_rotation(static_cast<char>(255)),
      CellFormat(mgr).set_alignment(static_cast<char>(0xA2)),
      CellFormat(mgr).set_text_props(static_cast<char>(0xC1)),
      CellFormat(mgr).set_borderlines(static_cast<int>(0xC0000000u)),
      CellFormat(mgr).set_color1(0xFC000000u),
      CellFormat(mgr).set_color2(0xFFFF),
  };
  for (CellFormat& f : formats) {
    int first = f.get_xf_idx();
    // Without the flush the second call would return the cached index and say nothing about
    // matching.
    f.flush();
    EXPECT_EQ(first, f.get_xf_idx());
  }
  EXPECT_EQ(21u + std::size(formats), xfs());
}

TEST_F(NewWorkbook, StyleXFsMatchToo) {
  // Only the eight attributes count: a style XF (protection 0xFFF5) with them is found.
  globals().xfs[3].alignment = 0x22;
  XLSFormatManager mgr(xls);
  EXPECT_EQ(3, CellFormat(mgr).set_alignment(0x22).get_xf_idx());
  EXPECT_EQ(21u, xfs());
}

TEST_F(NewWorkbook, IndicesBeyondSixteenBitsAreNotRecorded) {
  // The records store font, format and XF indices in 16 bits: past that, index 0.
  add_format_record(0xFFFF, L"0.0");
  // The counter continues from the highest record, so the next format would be 0x10000, which 16
  // bits would store as 0.
  XLSFormatManager mgr(xls);
  EXPECT_EQ(0, mgr.get_format_idx(L"0.00000"));
  EXPECT_EQ(1u, formats());

  // The last of these 0xFFFF records sits at position 0xFFFE, which the skipped index 4 turns into
  // 0xFFFF, the highest that fits.
  globals().fonts.resize(0xFFFF);  // the next font would be index 0x10000
  EXPECT_EQ(0, mgr.get_font_idx(ExcelFont().set_height(400)));
  EXPECT_EQ(0xFFFFu, fonts());

  // XF indices have no gap, so one more record fits than with fonts: 0x10000 of them use up 0 to
  // 0xFFFF.
  globals().xfs.resize(0x10000);
  EXPECT_EQ(0, CellFormat(mgr).set_rotation(45).get_xf_idx());
  EXPECT_EQ(0x10000u, xfs());
}

TEST_F(NewWorkbook, CopiesAndMovesOfAManager) {
  XLSFormatManager mgr(xls);
  EXPECT_EQ(164, mgr.get_format_idx(L"0.0"));

  XLSFormatManager copy(mgr);
  EXPECT_EQ(164, copy.get_format_idx(L"0.0"));
  // The copy carries the counter on as well as the table: 164 is taken, so the next new format is
  // 165.
  EXPECT_EQ(165, copy.get_format_idx(L"0.00000"));
  EXPECT_EQ(&xls, &copy.get_workbook());

  XLSFormatManager moved(std::move(mgr));
  EXPECT_EQ(164, moved.get_format_idx(L"0.0"));
  // The source keeps its workbook and counter but no tables: a built-in index reads as the
  // fallback.
  YExcel::records::XF percent;
  percent.formatIndex = 10;
  EXPECT_EQ(L"0.00%", moved.get_format_string(CellFormat(moved, percent, 0)));
  EXPECT_EQ(L"General", mgr.get_format_string(CellFormat(mgr, percent, 0)));
  EXPECT_EQ(&xls, &mgr.get_workbook());
}

}  // namespace
