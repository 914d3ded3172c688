// Booleans, errors and the setters for other integer widths and UTF-8: what a load and save
// keeps, what the getters answer, and what does not compile.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/peer.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

// Streams are built by hand from raw record bytes, loaded into a BasicExcel, questioned cell by
// cell, saved, and compared with the records that went in, so a loader and a saver sharing the
// same mistake would not pass. The load tests all start from booleans_stream. cell_at makes the
// row, column and format prefix of cell records, for the input as well as for the expected output.
// A saved file is then handed to xlrd and LibreOffice, which know nothing of this library. The
// setter tests begin with a bare cell or a new book instead.
Bytes cell_at(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  return cat({le16(row), le16(col), le16(xf)});
}

// One sheet: TRUE, FALSE, #DIV/0!, #N/A in row 0, and in row 1 a formula (=1<2) whose cached
// result is the Boolean TRUE.
Bytes booleans_stream() {
  StreamBuilder s;
  s.bof(0x0005).xfs(21).record(0x0085, cat({le32(0), Bytes{0, 0, 1, 0, 'S'}})).eof();
  s.bof(0x0010);
  // After the prefix come a value byte and a flag byte: flag 0 makes the value a Boolean, flag 1
  // an error code. The four cells use different formats, 15 to 18, so a format lost or swapped
  // shows up later.
  s.record(0x0205, cat({cell_at(0, 0, 15), Bytes{1, 0}}));
  s.record(0x0205, cat({cell_at(0, 1, 16), Bytes{0, 0}}));
  s.record(0x0205, cat({cell_at(0, 2, 17), Bytes{0x07, 1}}));
  s.record(0x0205, cat({cell_at(0, 3, 18), Bytes{0x2A, 1}}));
  // FORMULA: cell, result (Boolean TRUE), options, reserved, tokens: 1 < 2.
  s.record(0x0006, cat({cell_at(1, 0, 15), Bytes{1, 0, 1, 0, 0, 0, 0xFF, 0xFF}, le16(0),
                        le32(0), le16(7), Bytes{0x1E, 1, 0, 0x1E, 2, 0, 0x09}}));
  s.eof();
  return s.bytes;
}

// Keeps the order of the stream, which lets callers compare by index. Callers also pass
// temporaries, so the records returned have to own their data.
std::vector<RawRecord> of_type(const Bytes& stream, std::uint16_t type) {
  std::vector<RawRecord> out;
  for (auto& r : walk(stream))
    if (r.type == type) out.push_back(r);
  return out;
}

TEST(Booleans, BoolErrCellsReadAsBooleansOrErrorsAndAreWrittenBackUnchanged) {
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, booleans_stream()));
  const BasicExcelWorksheet& sheet = *book.GetWorksheet(0);
  // IsBoolean tells the kind of a cell, not its value: FALSE in column 1 answers integer 0 and
  // still true here. Errors have no type of their own and read as UNDEFINED.
  struct Case {
    int column, type, integer;
    bool boolean;
    int error;  // -1: none
  } cases[] = {{0, BasicExcelCell::INT, 1, true, -1},
               {1, BasicExcelCell::INT, 0, true, -1},
               {2, BasicExcelCell::UNDEFINED, 0, false, 0x07},
               {3, BasicExcelCell::UNDEFINED, 0, false, 0x2A}};
  for (const Case& c : cases) {
    const BasicExcelCell* cell = sheet.Cell(0, c.column);
    EXPECT_EQ(c.type, cell->Type()) << c.column;
    EXPECT_EQ(c.integer, cell->GetInteger()) << c.column;
    EXPECT_EQ(c.boolean, cell->IsBoolean()) << c.column;
    // Starts at -1 to show that a failed GetError leaves its argument alone.
    int code = -1;
    EXPECT_EQ(c.error >= 0, cell->GetError(code)) << c.column;
    EXPECT_EQ(c.error, code) << c.column;
  }
  EXPECT_TRUE(sheet.Cell(1, 0)->IsBoolean());
  EXPECT_FALSE(book.GetWorksheet(0)->Cell(1, 1)->IsBoolean());

  const Bytes saved = stream_of(book);
  auto boolerrs = of_type(saved, 0x0205);
  ASSERT_EQ(4u, boolerrs.size());
  EXPECT_EQ(cat({cell_at(0, 0, 15), Bytes{1, 0}}), boolerrs[0].data);
  EXPECT_EQ(cat({cell_at(0, 1, 16), Bytes{0, 0}}), boolerrs[1].data);
  EXPECT_EQ(cat({cell_at(0, 2, 17), Bytes{0x07, 1}}), boolerrs[2].data);
  EXPECT_EQ(cat({cell_at(0, 3, 18), Bytes{0x2A, 1}}), boolerrs[3].data);
  auto formulas = of_type(saved, 0x0006);
  ASSERT_EQ(1u, formulas.size());
  // The cached result is the 8 bytes after the 6-byte prefix. The closing FF FF says it is no
  // number, the first 1 says Boolean, and the 1 in the third byte is TRUE.
  EXPECT_EQ((Bytes{1, 0, 1, 0, 0, 0, 0xFF, 0xFF}),
            Bytes(formulas[0].data.begin() + 6, formulas[0].data.begin() + 14));

  auto path = tessel_test::scratch_dir("booleans") / "booleans.xls";
  // The peers get the outcome of a second load and save, so a loss that only shows on the second
  // pass is caught too.
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, saved));
  ASSERT_TRUE(save_for_peer(back, path));
  // xlrd gives format indexes only when opened with formatting_info=True.
  expect_python(R"PY(
import xlrd
s = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
got = [(s.cell_type(0, c), s.cell_value(0, c), s.cell_xf_index(0, c)) for c in range(4)]
want = [(xlrd.XL_CELL_BOOLEAN, 1, 15), (xlrd.XL_CELL_BOOLEAN, 0, 16),
        (xlrd.XL_CELL_ERROR, 0x07, 17), (xlrd.XL_CELL_ERROR, 0x2A, 18)]
assert got == want, got
assert s.cell_type(1, 0) == xlrd.XL_CELL_BOOLEAN and s.cell_value(1, 0) == 1, s.cell(1, 0)
)PY", path, "xlrd reads the Booleans and errors back");

  // LibreOffice keeps the errors and the Booleans' values (shown as 1 and 0 in a General
  // format).
  const std::string dir = tessel_test::host_path(path.parent_path());
  // The converter's exit status is not looked at; the text of the CSV decides. Row 1 ends in three
  // commas because row 0 makes the sheet four columns wide. A profile inside the scratch directory
  // keeps the run apart from the user's own LibreOffice settings.
  tessel_test::expect_peer_ok(
      "command -v soffice >/dev/null || { echo 'LibreOffice is missing (libreoffice-calc-nogui)'; exit 1; }; "
      "cd " + tessel_test::shell_quote(dir) + " && soffice -env:UserInstallation=file://" + dir +
          "/lo-profile --headless --convert-to csv --outdir lo booleans.xls >/dev/null 2>&1; "
          "head -2 lo/booleans.csv | tr -d '\\r' | tr '\\n' '|' | grep -Eqx '(TRUE|1),(FALSE|0),#DIV/0!,#N/A[|](TRUE|1),,,[|]' "
          "|| { echo 'LibreOffice read:'; cat lo/booleans.csv; exit 1; }",
      "LibreOffice reads the Booleans and errors back");
}

TEST(Booleans, SettingACellAgainMakesItAPlainValue) {
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, booleans_stream()));
  BasicExcelWorksheet& sheet = *book.GetWorksheet(0);
  // The number stays 1, so only the Boolean mark can tell the new value from the old.
  sheet.Cell(0, 0)->SetInteger(1);
  sheet.Cell(0, 2)->EraseContents();
  sheet.Cell(0, 3)->SetString("n/a");
  EXPECT_FALSE(sheet.Cell(0, 0)->IsBoolean());
  int code;
  EXPECT_FALSE(sheet.Cell(0, 2)->GetError(code));
  // The Boolean formula in row 1 does not count here, as it is saved in a FORMULA record.
  auto boolerrs = of_type(stream_of(book), 0x0205);
  ASSERT_EQ(1u, boolerrs.size());
  EXPECT_EQ(1, u16(boolerrs[0].data, 2));  // only FALSE at column 1 is left
}

TEST(Setters, BoolAndEveryIntegerWidthDoWhatTheySay) {
  BasicExcelCell cell;
  cell.Set(true);
  EXPECT_EQ(BasicExcelCell::INT, cell.Type());
  EXPECT_TRUE(cell.IsBoolean());
  EXPECT_EQ(1, cell.GetInteger());
  // One cell is reused throughout, so each Set must also clear what the one before left, here the
  // Boolean mark.
  cell.Set(5L);
  EXPECT_FALSE(cell.IsBoolean());
  EXPECT_EQ(BasicExcelCell::INT, cell.Type());
  EXPECT_EQ(5, cell.GetInteger());
  cell.Set(std::size_t{7});
  EXPECT_EQ(7, cell.GetInteger());
  cell.Set(static_cast<short>(-3));
  EXPECT_EQ(-3, cell.GetInteger());
  // Above 2147483647 an integer no longer fits INT and is kept as a double, which holds this value
  // exactly.
  cell.Set(std::size_t{3000000000u});
  EXPECT_EQ(BasicExcelCell::DOUBLE, cell.Type());
  EXPECT_EQ(3000000000.0, cell.GetDouble());
  cell.Set(std::int64_t{-5000000000});
  EXPECT_EQ(-5000000000.0, cell.GetDouble());
  // The largest value that still stays INT.
  cell.Set(2147483647LL);
  EXPECT_EQ(BasicExcelCell::INT, cell.Type());

  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->Set(false);
  auto boolerrs = of_type(stream_of(book), 0x0205);
  ASSERT_EQ(1u, boolerrs.size());
  EXPECT_EQ(cat({cell_at(0, 0, 0), Bytes{0, 0}}), boolerrs[0].data);
}

// Pointers other than texts do not turn into Booleans: they do not compile.
template <class T>
constexpr bool kSettable = requires(BasicExcelCell c, T v) { c.Set(v); };
static_assert(kSettable<bool> && kSettable<long> && kSettable<std::size_t> &&
              kSettable<const char*> && kSettable<const wchar_t*> && kSettable<const char8_t*>);
// C++ converts any object pointer to bool implicitly, so an unconstrained Set(bool) would accept
// these and store TRUE.
static_assert(!kSettable<int*> && !kSettable<const double*> && !kSettable<void*>);

TEST(Setters, Utf8TextIsStoredAsWideText) {
  BasicExcelCell cell;
  cell.Set(u8"caf\u00e9 \u4e2d");
  EXPECT_EQ(BasicExcelCell::WSTRING, cell.Type());
  EXPECT_STREQ(L"caf\u00e9 \u4e2d", cell.GetWString());
  cell.SetUtf8String(std::u8string_view(u8"x"));
  EXPECT_STREQ(L"x", cell.GetWString());
  // Empty text leaves no string behind, whichever setter it comes through.
  cell.Set(std::u8string(u8""));
  EXPECT_EQ(BasicExcelCell::UNDEFINED, cell.Type());
  // Sheet names too.
  BasicExcel book;
  book.New(1);
  ASSERT_NE(nullptr, book.AddWorksheet(u8"\u00dcbersicht"));
  EXPECT_STREQ(L"\u00dcbersicht", book.GetUnicodeSheetName(1));
  EXPECT_TRUE(book.GetWorksheet(0)->Rename(u8"\u0416"));
  EXPECT_STREQ(L"\u0416", book.GetUnicodeSheetName(0));
  // The check for taken names must skip the sheet being renamed, and its case folding must reach
  // past ASCII, since U+00DC and U+00FC differ only in case.
  EXPECT_TRUE(book.RenameWorksheet(1, u8"\u00fcBERSICHT"));  // its own name in another case
  EXPECT_EQ(nullptr, book.AddWorksheet(u8"\u00fcbersicht"));  // taken, ignoring case
  // The 8-bit form is Latin-1: these bytes are two characters, not one.
  cell.Set("\xC3\xA9");
  EXPECT_EQ(2u, cell.GetStringLength());
}

}  // namespace
