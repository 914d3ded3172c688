// Formatted workbooks as xlrd (formatting_info=True) reads them back, attribute by attribute.
#include <functional>
#include <string>
#include <vector>

#include "format_fixture.h"
#include "support/peer.h"
#include "peer_files.h"

namespace {

using namespace ExcelFormat;
using tessel_test::NewWorkbook;

// Builds a workbook whose cells each carry a known format, saves it and lets Python scripts
// compare what xlrd reads with a JSON list of expectations. A PeerCase joins a cell's position,
// the function that fills and formats it, and the JSON members it must show, so setting and
// expectation stand side by side. The same list is used twice: on the saved file, and on the file
// LibreOffice makes from it. A second test reformats two cells in each of several existing
// workbooks and has the script compare the rest with the original file.
struct PeerCase {
  int row, col;
  std::function<void(YExcel::BasicExcelCell&, XLSFormatManager&)> apply;
  std::string expected;  // JSON members the checker compares
};

// Every attribute a caller can set, each where xlrd must find it.
std::vector<PeerCase> formatted_cells() {
  // The order of the cases matters for new number formats. They share one manager and are numbered
  // as they are applied: "0.000" gets 164, the euro format 165 and the date with time 166;
  // inserting a case with a new format earlier shifts the indices expected below.
  return {
      {0, 0,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"Title");
         // The CellFormat is a temporary. SetFormat resolves it to an XF index stored in the cell,
         // so nothing needs it after this statement.
         cell.SetFormat(CellFormat(mgr, ExcelFont()
                                            .set_font_name(L"Times New Roman")
                                            .set_height(280)
                                            .set_weight(FW_BOLD_WEIGHT)
                                            .set_color_index(10))
                            .set_alignment(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_CENTRED));
       },
       R"j("font.name": "Times New Roman", "font.height": 280, "font.weight": 700,
          "font.colour": 10, "font.italic": 0, "align.horizontal": 2, "align.vertical": 1)j"},
      {1, 0,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(3.25);
         CellFormat fmt(mgr, ExcelFont()
                                 .set_font_name(L"Courier New")
                                 .set_height(180)
                                 .set_italic(true)
                                 .set_underline_type(EXCEL_UNDERLINE_SINGLE)
                                 .set_color_index(12));
         // The alignment byte is set as a whole: with only the horizontal code given, the vertical
         // one becomes 0 (top), not the default 2 that the plain cell shows.
         cell.SetFormat(fmt.set_format_string(L"0.000").set_alignment(EXCEL_HALIGN_RIGHT));
       },
       R"j("font.name": "Courier New", "font.height": 180, "font.italic": 1,
          "font.underline": 1, "font.colour": 12, "format": "0.000", "format.index": 164,
          "align.horizontal": 3, "align.vertical": 0)j"},
      {1, 1,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(1234.5);
         // This text is that of built-in format 7, so the index is expected and no FORMAT record
         // is needed. The font was not set and remains Arial.
         cell.SetFormat(CellFormat(mgr).set_format_string(
             L"\"$\"#,##0.00_);(\"$\"#,##0.00)"));
       },
       R"j("format.index": 7, "font.name": "Arial")j"},
      {1, 2,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(-42.0);
         cell.SetFormat(CellFormat(mgr).set_format_string(L"#,##0.00 \"\u20AC\";[Red]-#,##0.00 \"\u20AC\""));
       },
       R"j("format": "#,##0.00 \"\u20ac\";[Red]-#,##0.00 \"\u20ac\"")j"},
      {2, 0,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(45000);
         // Passes an 8-bit string on purpose, to take the other overload through to the file; the
         // text is built-in format 14.
         cell.SetFormat(CellFormat(mgr).set_format_string(std::string("M/D/YY")));
       },
       R"j("format.index": 14)j"},
      {2, 1,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(45000.5);
         cell.SetFormat(CellFormat(mgr).set_format_string(L"yyyy-mm-dd hh:mm"));
       },
       R"j("format": "yyyy-mm-dd hh:mm", "format.index": 166)j"},
      {2, 2,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"A longer text that wraps inside its cell");
         // Wrapping shares the byte with the alignment codes, so it is added after set_alignment
         // has written them.
         cell.SetFormat(CellFormat(mgr).set_alignment(EXCEL_HALIGN_LEFT | EXCEL_VALIGN_TOP)
                            .set_wrapping(true));
       },
       R"j("align.wrap": 1, "align.horizontal": 1, "align.vertical": 0)j"},
      {3, 0,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"up");
         cell.SetFormat(CellFormat(mgr).set_rotation(45));
       },
       R"j("align.rotation": 45, "align.wrap": 0)j"},
      {3, 1,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"down");
         // 135 does not fit a signed char, hence the cast; the file must give back 135 and not
         // -121.
         cell.SetFormat(CellFormat(mgr).set_rotation(static_cast<char>(135)));
       },
       R"j("align.rotation": 135)j"},
      {3, 2,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"stacked");
         // 255 is not an angle but the code for letters stacked upright.
         cell.SetFormat(CellFormat(mgr).set_rotation(static_cast<char>(255)));
       },
       R"j("align.rotation": 255)j"},
      {3, 3,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"indented");
         // The indent lies in the low bits of the text properties, so 3 alone means indent 3
         // without shrink to fit.
         cell.SetFormat(CellFormat(mgr).set_alignment(EXCEL_HALIGN_LEFT | EXCEL_VALIGN_BOTTOM)
                            .set_text_props(3));
       },
       R"j("align.indent": 3, "align.horizontal": 1, "align.vertical": 2)j"},
      {4, 0,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(1);
         // Styles and colours all differ between the four sides, so two swapped fields cannot go
         // unnoticed. Colour2 holds the foreground in its low seven bits and the background above
         // them: 13 | 64 << 7 is 0x200D.
         cell.SetFormat(CellFormat(mgr)
                            .set_borderlines(EXCEL_LS_THIN, EXCEL_LS_MEDIUM, EXCEL_LS_DASHED,
                                             EXCEL_LS_DOUBLE, 8, 9, 10, 11, EXCEL_LS_NO_LINE,
                                             COLOR1_PAT_SOLID)
                            .set_color2(static_cast<unsigned short>(13 | 64 << 7)));
       },
       R"j("border.left": 1, "border.right": 2, "border.top": 3, "border.bottom": 6,
          "border.left_colour": 8, "border.right_colour": 9, "border.top_colour": 10,
          "border.bottom_colour": 11, "fill.pattern": 1, "fill.foreground": 13,
          "fill.background": 64)j"},
      {4, 1,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(2);
         // A second set of values for the same fields, including style 10 for the bottom line and
         // a background other than 64: 22 | 9 << 7 is 0x0496.
         cell.SetFormat(CellFormat(mgr)
                            .set_borderlines(EXCEL_LS_THICK, EXCEL_LS_HAIR, EXCEL_LS_DOTTED,
                                             EXCEL_LS_MEDIUM_DASH_DOT, 12, 14, 16, 17,
                                             EXCEL_LS_NO_LINE, COLOR1_PAT_LIGHT_GRAY)
                            .set_color2(static_cast<unsigned short>(22 | 9 << 7)));
       },
       R"j("border.left": 5, "border.right": 7, "border.top": 4, "border.bottom": 10,
          "border.left_colour": 12, "border.right_colour": 14, "border.top_colour": 16,
          "border.bottom_colour": 17, "fill.pattern": 4, "fill.foreground": 22,
          "fill.background": 9)j"},
      {4, 2,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager& mgr) {
         cell.Set(L"\u4E2D\u6587");
         ExcelFont song;
         song.set_font_name(L"\u5B8B\u4F53").set_weight(FW_BOLD_WEIGHT)
             .set_underline_type(EXCEL_UNDERLINE_DOUBLE)
             .set_escapement(EXCEL_ESCAPEMENT_SUPERSCRIPT);
         // The character set is assigned to the field directly, after the chained setters; 134
         // again tests a byte above 127.
         song._character_set = 134;
         cell.SetFormat(CellFormat(mgr, song));
       },
       R"j("font.name": "\u5b8b\u4f53", "font.weight": 700, "font.underline": 2,
          "font.escapement": 1, "font.charset": 134)j"},
      {4, 3,
       [](YExcel::BasicExcelCell& cell, XLSFormatManager&) { cell.Set(L"plain"); },
       R"j("font.name": "Arial", "font.height": 200, "font.weight": 400, "format": "General",
          "align.horizontal": 0, "align.vertical": 2, "border.left": 0, "fill.pattern": 0)j"},
  };
}

std::string expectations_json(const std::vector<PeerCase>& cases) {
  std::string json = "[\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The expected text is inserted as it is, so each case must supply valid JSON members without
    // the enclosing braces.
    json += "{\"sheet\": 0, \"row\": " + std::to_string(cases[i].row) +
            ", \"col\": " + std::to_string(cases[i].col) + ", " + cases[i].expected + "}";
    // JSON allows no comma after the last element, so only the entries before it get one.
    json += i + 1 < cases.size() ? ",\n" : "\n";
  }
  return json + "]\n";
}

std::string quoted(const std::filesystem::path& path) {
  // The path is translated first and quoted last, so that the quotes surround the very text the
  // shell will see.
  return tessel_test::shell_quote(tessel_test::host_path(path));
}

TEST_F(NewWorkbook, XlrdAndLibreOfficeReadEveryAttributeWhereItWasSet) {
  XLSFormatManager mgr(xls);
  const auto cases = formatted_cells();
  YExcel::BasicExcelWorksheet* sheet = xls.GetWorksheet(0);
  // All cells are formatted before saving, through one manager, so equal fonts and formats share
  // records across cells.
  for (const PeerCase& c : cases) c.apply(*sheet->Cell(c.row, c.col), mgr);

  auto dir = tessel_test::scratch_dir("attributes");
  ASSERT_TRUE(format_test::save_for_peer(xls, dir / "formatted.xls"));
  // The expectations are written once and serve both the check of the saved file and that of the
  // rewritten one.
  tessel_test::write_bytes(dir / "expected.json", expectations_json(cases));
  tessel_test::expect_peer_ok(format_test::python_script("check_formats.py") + " " +
                                  quoted(dir / "formatted.xls") + " " +
                                  quoted(dir / "expected.json"),
                              "xlrd reads the cell formats");

  // LibreOffice opens the file and writes it again with what it understood. It stores an
  // indent as a width measured in the cell's font and turns it back into a level on saving,
  // so the level that comes back depends on which fonts it finds (with fonts-droid-fallback
  // installed, an indent of 3 came back as 4). It is therefore given one pinned font family,
  // DejaVu (fonts-dejavu-core), through a fontconfig file of its own, whatever else the
  // machine has.
  const std::string fonts = tessel_test::host_path(dir / "fonts.conf");
  // The file names a single font directory and a cache inside the scratch directory, so neither
  // the machine's fonts nor its existing font cache take part.
  tessel_test::write_bytes(dir / "fonts.conf",
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                           "<cachedir>" + tessel_test::host_path(dir / "font-cache") +
                           "</cachedir></fontconfig>\n");
  // One shell command in three stages: a missing program or font ends it with a message and status
  // 1; the conversion runs with a profile of its own and its output discarded; the script's status
  // then decides the result. The output goes to "lo" because the converted file keeps the name
  // formatted.xls, which would otherwise be that of its source.
  tessel_test::expect_peer_ok(
      "command -v soffice >/dev/null || { echo 'LibreOffice is missing (libreoffice-calc-nogui)'; exit 1; }; "
      "[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || { echo 'DejaVu fonts are missing (fonts-dejavu-core)'; exit 1; }; "
      "FONTCONFIG_FILE=" + tessel_test::shell_quote(fonts) +
          " soffice -env:UserInstallation=file://" + tessel_test::host_path(dir / "lo-profile") +
          " --headless --convert-to xls --outdir " + quoted(dir / "lo") + " " +
          quoted(dir / "formatted.xls") + " >/dev/null 2>&1; " +
          format_test::python_script("check_formats.py") + " " +
          quoted(dir / "lo" / "formatted.xls") + " " + quoted(dir / "expected.json") +
          " --rewritten",
      "LibreOffice keeps the cell formats");
}

// A loaded workbook given new formats on two cells keeps every other cell's format.
TEST(LoadedWorkbook, NewFormatsLeaveTheOldOnesAlone) {
  for (const char* name : {"Formate.xls", "xf_class.xls", "style-only-cells.xls"}) {
    // Adds the file name to any failure below, since the same checks run for three workbooks.
    SCOPED_TRACE(name);
    auto original = std::filesystem::path(TESSEL_TEST_DATA) / "xls-corpus" / name;
    YExcel::BasicExcel xls;
    ASSERT_TRUE(format_test::load_corpus_file(xls, original));
    XLSFormatManager mgr(xls);
    std::string expected = "[";
    for (int rc : {0, 1}) {
      YExcel::BasicExcelCell* cell = xls.GetWorksheet(0)->Cell(rc, rc);
      // Starts from the cell's present format, so font, borders and colours are carried over and
      // only the number format and wrapping change.
      CellFormat fmt(mgr, cell);
      // The changed format is looked up or appended as an XF of its own. The record the cell used
      // before is not edited, which matters because other cells may refer to it.
      cell->SetFormat(fmt.set_format_string(L"0.0000").set_wrapping(true));
      // The separator goes in front of the second entry, when rc is 1, so the array has no
      // trailing comma.
      expected += std::string(rc ? ", " : "") + "{\"sheet\": 0, \"row\": " + std::to_string(rc) +
                  ", \"col\": " + std::to_string(rc) +
                  ", \"format\": \"0.0000\", \"align.wrap\": 1}";
    }
    expected += "]";

    auto dir = tessel_test::scratch_dir(std::string("corpus-") + name);
    // The result is saved to a scratch directory under the same name, which leaves the corpus file
    // intact for the comparison.
    ASSERT_TRUE(format_test::save_for_peer(xls, dir / name));
    tessel_test::write_bytes(dir / "expected.json", expected);
    // The script receives the new file, the two changed cells and the original, against which the
    // remaining formats are compared.
    tessel_test::expect_peer_ok(format_test::python_script("check_formats.py") + " " +
                                    quoted(dir / name) + " " + quoted(dir / "expected.json") +
                                    " --unchanged-from " + quoted(original),
                                std::string("xlrd finds the old formats of ") + name);
  }
}

}  // namespace
