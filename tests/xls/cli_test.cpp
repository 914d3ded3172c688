// tessel xls, run as a user would: info and cat on workbooks (cat's CSV judged by xlrd on the
// corpus), from-csv judged by xlrd, clear failures for files that are not workbooks, and a
// workbook on a read-only mount read by every reading command and written by none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <utility>

#include "platform/storage.h"
#include "platform/text.h"
#include "support/cli.h"
#include "support/peer.h"
#include "xls/workbook_io.h"
#include "xls_test_util.h"

namespace {

using namespace xls_test;
namespace fs = std::filesystem;

// Builds workbooks, compound files and CSV files in a scratch folder, runs the tessel program on
// them and checks its exit status, its messages and the exact bytes it writes. The fixture makes
// one small two-sheet workbook before a test starts, and many of the tests read it, lock it or
// replace it. Output meant for byte comparison is sent to a file and read back, while messages are
// searched for fragments in the captured output. Where the expected result is hard to state by
// hand, a Python script reads the same file with xlrd or olefile and asserts that both agree.
// Status 0 stands for success, 1 for a file or device that cannot be used, and 2 for a wrong
// command line.
constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

using tessel_test::CliResult;
using tessel_test::CliStreams;
using tessel_test::run_cli;

// Writes `streams` (name, bytes) into a new compound file through the structured-storage calls.
void write_compound_file(const fs::path& path,
                         const std::vector<std::pair<std::string, std::string>>& streams) {
  using OleString = std::basic_string<OLECHAR>;
  // Goes through UTF-16 and copies unit by unit, so the result fits OLECHAR whether that type is
  // wchar_t or a 16-bit character type.
  auto ole = [](const std::string& s) {
    const std::u16string u = tessel::platform::to_utf16(tessel::platform::from_utf8(s));
    return OleString(u.begin(), u.end());
  };
  IStorage* root = nullptr;
  // A failed ASSERT returns from this helper only, which is why it must return void; the calling
  // test goes on, with the failure recorded.
  ASSERT_EQ(S_OK, StgCreateDocfile(ole(path.string()).c_str(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
  for (const auto& [name, bytes] : streams) {
    IStream* s = nullptr;
    // Structured storage demands exclusive sharing for streams inside a storage, so one stream is
    // written and released before the next is made.
    ASSERT_EQ(S_OK, root->CreateStream(ole(name).c_str(),
                                       STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s));
    ULONG written = 0;
    ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    s->Release();
  }
  // The storage is opened in direct mode, so no Commit is needed, but the file stays exclusively
  // held until this last release. The program under test can open it only after that.
  root->Release();
}

// GoogleTest makes a new fixture object and calls SetUp for every test, so a test may overwrite
// workbook_ or change its permissions without touching what the next one sees.
class XlsCli : public testing::Test {
protected:
  // Fills four of the six cells in the first sheet's 2 x 3 grid, one for each kind of value, and
  // leaves two empty so that padding and counting can be checked. A fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    dir_ = tessel_test::scratch_dir("cli");
    YExcel::BasicExcel book;
    book.New(1);
    auto* s = book.GetWorksheet(0);
    s->Cell(0, 0)->SetInteger(1);
    s->Cell(0, 1)->SetDouble(2.5);
    s->Cell(0, 2)->SetString("a#b");
    // A Cyrillic letter has no 8-bit Latin-1 form, so this cell has to be a wide text; the --print
    // layout leaves it out while the normal one writes it as UTF-8.
    s->Cell(1, 0)->SetWString(L"\u0416");
    // The sheet lands after the first one, so it answers both to index 1 and to its name in the
    // --sheet checks.
    book.AddWorksheet("Second", -1)->Cell(0, 0)->SetString("x");
    workbook_ = dir_ / "book.xls";
    ASSERT_TRUE(save_for_peer(book, workbook_));
  }
  std::string path(const fs::path& p) const { return p.string(); }

  // Puts the options after the workbook's path and sends standard output to a file, so that out
  // gets the exact bytes, carriage returns and form feeds included, and r.output is left for
  // messages. The file name is the same for every call, so the result is read back before
  // returning.
  CliResult run_cat(std::vector<std::string> options, const fs::path& book, std::string& out) {
    std::vector<std::string> args{"xls", "cat", path(book)};
    args.insert(args.end(), options.begin(), options.end());
    const fs::path file = dir_ / "cat-output.csv";
    CliResult r = run_cli(args, dir_, CliStreams{{}, file});
    out = tessel_test::read_bytes(file);
    return r;
  }

  // The scratch folder that commands run in and that holds the files the tests make, and the
  // two-sheet workbook inside it.
  fs::path dir_, workbook_;
};

TEST_F(XlsCli, InfoListsSheetsSizesAndCounts) {
  CliResult r = run_cli({"xls", "info", path(workbook_)}, dir_);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("2 sheets; 1 fonts, 0 formats, 21 XF records"))
      << r.output;
  // The counts have to add up to the grid: 1 + 1 + 1 + 1 + 0 + 2 is 6, which is 2 rows by 3
  // columns.
  EXPECT_NE(std::string::npos,
            r.output.find("0 \"Sheet1\": 2 rows x 3 columns; integer 1, double 1, text 1, wide "
                          "text 1, formula 0, empty 2"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("1 \"Second\": 1 rows x 1 columns")) << r.output;
}

TEST_F(XlsCli, CatChoosesSheetsAndKeepsThePrintLayoutOnRequest) {
  // Rows are padded to the sheet's width, so the single letter in row two is followed by two
  // separators. Sheet numbers start at 0, and --all puts a line with a form feed between sheets
  // but none after the last. With # as the quote, a#b becomes #a##b#, the inner one doubled, while
  // numbers stay bare.
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{}, "1,2.5,a#b\n\xD0\x96,,\n"},
      {{"--sheet", "1"}, "x\n"},
      {{"--sheet=Second"}, "x\n"},
      {{"--all"}, "1,2.5,a#b\n\xD0\x96,,\n\f\nx\n"},
      // The worksheet's own Print: wide texts empty, no quoting unless asked for.
      {{"--print"}, "1,2.5,a#b\n,,\n"},
      {{"--print", "--sep", ";", "--quote", "#"}, "1;2.5;#a##b#\n;;\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    CliResult r = run_cat(c.options, workbook_, out);
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_EQ(c.expected, out) << testing::PrintToString(c.options);
  }
}

TEST_F(XlsCli, CatQuotesAsRfc4180AndWritesShortestNumbers) {
  YExcel::BasicExcel book;
  book.New(1);
  auto* s = book.GetWorksheet(0);
  s->Cell(0, 0)->SetString("plain");
  s->Cell(0, 1)->SetString("a,b");
  s->Cell(0, 2)->SetString("say \"hi\"");
  s->Cell(0, 3)->SetString("two\nlines");
  s->Cell(0, 4)->SetString("cr\rhere");
  s->Cell(0, 5)->SetString("semi;colon");
  // Numbers are expected with the fewest digits that read back to the same double: 0.1 stays 0.1,
  // a third takes sixteen digits, and very small or large values switch to an exponent.
  s->Cell(1, 0)->SetDouble(0.1);
  s->Cell(1, 1)->SetDouble(1.0 / 3);
  s->Cell(1, 2)->SetDouble(1e-300);
  s->Cell(1, 3)->SetDouble(123456789.125);
  s->Cell(1, 4)->SetInteger(-42);
  s->Cell(1, 5)->SetDouble(2.5e20);
  // Latin-1 in an 8-bit text, and a wide text beyond the first plane.
  s->Cell(2, 0)->SetString("\xD8 40");
  // The accented letters fit Latin-1 but the emoji does not fit 16 bits, so where wchar_t is 16
  // bits wide it is stored as a surrogate pair and must come out as one four-byte UTF-8 sequence.
  s->Cell(2, 1)->SetWString(L"\u00e9t\u00e9 \U0001F600");
  const fs::path file = dir_ / "quoting.xls";
  ASSERT_TRUE(save_for_peer(book, file));
  // A field is quoted only if it holds the separator in use, the quote in use, a CR or an LF. So
  // a,b loses its quotes when the separator is a semicolon, and semi;colon gains them. The option
  // value \t arrives as a backslash and a letter, and the program turns it into a tab. The last
  // row has two of six cells filled, hence four separators at its end.
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{},
       "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\",semi;colon\n"
       "0.1,0.3333333333333333,1e-300,123456789.125,-42,2.5e+20\n"
       "\xC3\x98 40,\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80,,,,\n"},
      {{"--sep=;"},
       "plain;a,b;\"say \"\"hi\"\"\";\"two\nlines\";\"cr\rhere\";\"semi;colon\"\n"
       "0.1;0.3333333333333333;1e-300;123456789.125;-42;2.5e+20\n"
       "\xC3\x98 40;\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80;;;;\n"},
      {{"--sep", "\\t", "--quote", "'"},
       "plain\ta,b\tsay \"hi\"\t'two\nlines'\t'cr\rhere'\tsemi;colon\n"
       "0.1\t0.3333333333333333\t1e-300\t123456789.125\t-42\t2.5e+20\n"
       "\xC3\x98 40\t\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\t\t\t\t\n"},
      // A separator that numbers use makes their fields quoted.
      {{"--sep", "."},
       "plain.a,b.\"say \"\"hi\"\"\".\"two\nlines\".\"cr\rhere\".semi;colon\n"
       "\"0.1\".\"0.3333333333333333\".1e-300.\"123456789.125\".-42.\"2.5e+20\"\n"
       "\xC3\x98 40.\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80....\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    CliResult r = run_cat(c.options, file, out);
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_EQ(c.expected, out) << testing::PrintToString(c.options);
  }
}

// Texts longer than the runs cat copies at once, with the character that makes them quoted
// at every place, 8-bit and UTF-16 alike; and UTF-16 surrogates, paired or alone (U+FFFD).
TEST_F(XlsCli, CatQuotesLongTextsWhereverTheCharacterFalls) {
  YExcel::BasicExcel book;
  book.New(1);
  auto* s = book.GetWorksheet(0);
  // Works out the expected field on its own, one character at a time, so that it shares no
  // shortcut with the block-wise copying it is there to check.
  auto quoted = [](const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  std::string expected;
  int row = 0;
  // Every text is 21 characters long, at + 1 + (20 - at), with the special character moving from
  // place 0 to 17, so it falls before, on and after the boundaries of 8 and 16. Four characters at
  // 18 places fill 72 rows, and row keeps counting for the texts that follow.
  for (char special : {',', '"', '\n', '\r'})
    for (int at = 0; at <= 17; ++at, ++row) {
      const std::string text = std::string(at, 'x') + special + std::string(20 - at, 'y');
      s->Cell(row, 0)->SetString(text.c_str());
      // The same with a Cyrillic letter last, so that it is kept as UTF-16.
      s->Cell(row, 1)->SetWString(tessel::platform::from_utf8(text + "\xD0\x96").c_str());
      expected += quoted(text) + "," + quoted(text + "\xD0\x96") + "\n";
    }
  const struct {
    std::u16string units;
    std::string utf8;
  } wide[] = {
      {u"abcdefg\U0001F600h", "abcdefg\xF0\x9F\x98\x80h"},  // a pair across eight units
      {u"abcdefgh\xD83D", "abcdefgh\xEF\xBF\xBD"},           // a high surrogate last
      {u"ab\xDE00" u"cdefghij", "ab\xEF\xBF\xBD" "cdefghij"},    // a low one alone
      {u"\xD83D\xD83D\xDE00,", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80,\""},  // two highs, then a low
  };
  for (const auto& w : wide) {
    // Only the first column is filled here, but the sheet is two columns wide because of the rows
    // above, so each expected line ends with a comma.
    s->Cell(row++, 0)->SetWString(tessel::platform::from_utf16(w.units).c_str());
    expected += w.utf8 + ",\n";
  }
  const fs::path file = dir_ / "long.xls";
  ASSERT_TRUE(save_for_peer(book, file));
  std::string out;
  CliResult r = run_cat({}, file, out);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ(expected, out);
}

// Booleans, errors and the cached results of formulas, which the cell objects do not carry,
// in a stream built record by record.
TEST_F(XlsCli, CatPrintsBooleansErrorsAndFormulaResults) {
  // The six bytes that open each cell record: row, column and XF index, 16 bits each and
  // little-endian.
  auto cell = [](std::uint16_t row, std::uint16_t col) { return cat({le16(row), le16(col), le16(15)}); };
  // Every formula has the same tokens, the constant 1, while the stored results differ. A right
  // answer can therefore only come from the cached result and not from working the formula out.
  auto formula = [&](std::uint16_t row, std::uint16_t col, Bytes result) {
    // result, flags, chn, then a formula of one token (ptgInt 1)
    return cat({cell(row, col), result, le16(0), le32(0), le16(3), Bytes{0x1E, 1, 0}});
  };
  // Eight bytes of result are a plain double unless the last two are both 0xFF. In that case the
  // first byte tells the type, 0 text, 1 Boolean, 2 error and 3 empty text, and the third byte
  // holds the Boolean or the error code.
  const Bytes number = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
  StreamBuilder b;
  // An empty globals substream comes first and the worksheet's own substream follows; no record
  // between them lists a sheet.
  b.bof(0x0005).eof();
  b.bof(0x0010);
  // The end values are exclusive: rows 0 to 2 and columns 0 to 3, so the cell at column 300 lies
  // outside the declared grid.
  b.record(0x0200, cat({le32(0), le32(3), le16(0), le16(4), le16(0)}));  // DIMENSIONS
  // In these records the second of the two bytes says what the first one is: 0 makes it a Boolean,
  // 1 an error code.
  b.record(0x0205, cat({cell(0, 0), Bytes{1, 0}}));                       // BOOLERR TRUE
  b.record(0x0205, cat({cell(0, 1), Bytes{0, 0}}));                       // BOOLERR FALSE
  b.record(0x0205, cat({cell(0, 2), Bytes{0x07, 1}}));                    // #DIV/0!
  b.record(0x0205, cat({cell(0, 3), Bytes{0x2A, 1}}));                    // #N/A
  // No such column: no cell (nor a TRUE at column 300 - 256); the grid may still widen.
  b.record(0x0205, cat({cell(0, 300), Bytes{1, 0}}));
  b.record(0x0006, formula(1, 0, number));
  b.record(0x0006, formula(1, 1, Bytes{1, 0, 1, 0, 0, 0, 0xFF, 0xFF}));  // Boolean TRUE
  b.record(0x0006, formula(1, 2, Bytes{2, 0, 0x17, 0, 0, 0, 0xFF, 0xFF}));  // #REF!
  b.record(0x0006, formula(1, 3, Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));  // text: STRING follows
  // STRING "ab" then, in a CONTINUE, "\u0416" as a 16-bit character
  b.record(0x0207, cat({le16(3), Bytes{0, 'a', 'b'}}));
  b.record(0x003C, Bytes{1, 0x16, 0x04});
  b.record(0x0006, formula(2, 0, Bytes{3, 0, 0, 0, 0, 0, 0xFF, 0xFF}));  // empty text
  b.eof();
  const fs::path stream = dir_ / "values.bin";
  tessel_test::write_bytes(stream, std::string(b.bytes.begin(), b.bytes.end()));
  const fs::path compound = dir_ / "values.xls";
  write_compound_file(compound, {{"Workbook", std::string(b.bytes.begin(), b.bytes.end())}});
  // The same bytes are read once as a bare stream and once inside a compound file, and both must
  // print alike.
  for (const fs::path& file : {stream, compound}) {
    std::string out;
    CliResult r = run_cat({}, file, out);
    EXPECT_EQ(0, r.exit_code) << r.output;
    std::string trimmed;  // without the empty fields that end each line
    // Only commas at the end of a line are dropped, so a wider grid makes no difference but a
    // stray TRUE in a far column would still show. The row with the empty text shrinks to a blank
    // line. If the last line has no newline, end becomes the size and the loop stops after it.
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      while (!line.empty() && line.back() == ',') line.pop_back();
      trimmed += line + "\n";
      at = end + 1;
    }
    EXPECT_EQ("TRUE,FALSE,#DIV/0!,#N/A\n1.5,TRUE,#REF!,ab\xD0\x96\n\n", trimmed) << file;
  }
}

// Every corpus workbook xlrd reads, every sheet of it, cell for cell as xlrd sees it:
// numbers (read back to the same double), texts, Booleans, error texts, formula results.
TEST_F(XlsCli, CatAgreesWithXlrdOnTheCorpus) {
  const fs::path corpus = fs::path(TESSEL_TEST_DATA) / "xls-corpus";
  const char* files[] = {"types.xls", "list_type.xls", "namesdemo.xls", "formula_test_sjmachin.xls",
                         "formula_test_names.xls", "Formate.xls", "vietnamese-utf8.xls",
                         "utf8-sheet-names.xls", "dates-1904.xls", "big-texty-numbers-xls.xls",
                         "test2.xls", "profiles.xls", "empty-sheets.xls"};
  for (const char* name : files) {
    const fs::path out = dir_ / (std::string(name) + ".csv");
    CliResult r = run_cli({"xls", "cat", "--all", path(corpus / name)}, dir_, CliStreams{{}, out});
    ASSERT_EQ(0, r.exit_code) << name << "\n" << r.output;
    // The script finds the CSV under the name path. It splits at the form feed lines and demands
    // one part per sheet, then walks the larger of the two grids, so a cell that only one side has
    // is caught as well. Opening with newline='' keeps line breaks inside fields as they were
    // written. Numbers and dates are compared as doubles and not as text, since the digits may be
    // spelt differently.
    expect_python("XLS = '" + tessel_test::host_path(corpus / name) + "'\n" + R"PY(
import xlrd, csv, io
b = xlrd.open_workbook(XLS)
parts = open(path, encoding='utf-8', newline='').read().split('\f\n')
assert len(parts) == b.nsheets, (len(parts), b.nsheets)
bad = []
for s, part in zip(b.sheets(), parts):
    rows = list(csv.reader(io.StringIO(part, newline='')))
    for r in range(max(s.nrows, len(rows))):
        for c in range(max(s.ncols, len(rows[r]) if r < len(rows) else 0)):
            got = rows[r][c] if r < len(rows) and c < len(rows[r]) else ''
            inside = r < s.nrows and c < s.ncols
            t = s.cell_type(r, c) if inside else xlrd.XL_CELL_EMPTY
            v = s.cell_value(r, c) if inside else ''
            if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                ok = got != '' and float(got) == v
            elif t == xlrd.XL_CELL_TEXT:
                ok = got == v
            elif t == xlrd.XL_CELL_BOOLEAN:
                ok = got == ('TRUE' if v else 'FALSE')
            elif t == xlrd.XL_CELL_ERROR:
                ok = got == xlrd.error_text_from_code[v]
            else:
                ok = got == ''
            if not ok:
                bad.append((s.name, r, c, t, v, got))
assert not bad, bad[:10]
)PY",
                  out, std::string("xlrd agrees with tessel xls cat on ") + name);
  }
}

TEST_F(XlsCli, CatReadsStandardInputAndReadOnlyFiles) {
  const fs::path out = dir_ / "stdin.csv";
  // The dash makes cat read the workbook from standard input, and an option may still follow it.
  CliResult r = run_cli({"xls", "cat", "-", "--sheet", "Second"}, dir_, CliStreams{workbook_, out});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ("x\n", tessel_test::read_bytes(out));
  // Replaces all permissions with read only, so an ordinary user's run fails if cat or info asks
  // for write access when opening the file.
  fs::permissions(workbook_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string text;
  r = run_cat({}, workbook_, text);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ("1,2.5,a#b\n\xD0\x96,,\n", text);
  r = run_cli({"xls", "info", path(workbook_)}, dir_);
  EXPECT_EQ(0, r.exit_code) << r.output;
  // Write permission is added back because Windows refuses to delete a file marked read-only, and
  // the scratch folder would be left with it.
  fs::permissions(workbook_, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(XlsCli, CatOptionsAreChecked) {
  // The workbook is a good one in every case, so the status of 2 can only come from the options. A
  // comma as the quote clashes with the default separator although no --sep is given.
  struct Case {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--sep", ";;"}, "--sep takes one character"},
      {{"--quote", ","}, "the separator and the quote must differ"},
      {{"--sep=#", "--quote=#"}, "the separator and the quote must differ"},
      {{"--quote", "\\n"}, "--quote takes one character"},
      {{"--sheet", "1", "--all"}, "exclude each other"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--sheet"}, "--sheet needs a value"},
      {{"--all=yes"}, "--all takes no value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"xls", "cat", path(workbook_)};
    // The options come last on the command line, so that a bare --sheet has nothing after it that
    // could be taken for its value.
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = run_cli(args, dir_);
    EXPECT_EQ(2, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
  }
}

TEST_F(XlsCli, FilesThatAreNoWorkbooksAreNamedWithTheReason) {
  tessel_test::write_bytes(dir_ / "text.xls", "just some text, not a workbook");
  tessel_test::write_bytes(dir_ / "empty.xls", "");
  // Apart from the four-byte ZIP signature the file is 40 zero bytes, so the message cannot depend
  // on any real archive contents.
  tessel_test::write_bytes(dir_ / "new.xlsx", std::string("PK\x03\x04", 4) + std::string(40, '\0'));
  // An Excel 5.0/95 file keeps its stream under the name "Book", with a BOF of version 0x0500.
  StreamBuilder biff5;
  biff5.record(0x0809, cat({le16(0x0500), le16(0x0005), le16(0), le16(0)})).eof();
  write_compound_file(dir_ / "excel95.xls", {{"Book", std::string(biff5.bytes.begin(), biff5.bytes.end())}});
  // A sound compound file that lacks the workbook's stream, which has to be told apart from a file
  // that is no compound file at all.
  write_compound_file(dir_ / "other.doc", {{"WordDocument", "not a workbook"}});
  fs::create_directories(dir_ / "folder.xls");
  // The test holds this one open, as another program would.
  YExcel::BasicExcel holder;
  holder.New(1);
  // The file stays open in holder after SaveAs, so holder has to live until the loop below has
  // run.
  ASSERT_TRUE(holder.SaveAs((dir_ / "held.xls").wstring().c_str()));
  // Messages start at the file's own name because the folder before it differs from run to run. A
  // wrong sheet name counts as a failure of the file, status 1, while an unknown subcommand or
  // from-csv without an input is a usage error, status 2.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"xls", "info", path(dir_ / "missing.xls")}, 1, "cannot open '"},
      {{"xls", "cat", path(dir_ / "text.xls")}, 1, "text.xls' is not a compound file"},
      {{"xls", "cat", path(dir_ / "empty.xls")}, 1, "empty.xls' is empty"},
      {{"xls", "cat", path(dir_ / "new.xlsx")}, 1,
       "new.xlsx' is a ZIP archive, as Office 2007 and later files (.xlsx) are; Tessel reads "
       "Excel 97-2003 workbooks (.xls)"},
      {{"xls", "info", path(dir_ / "excel95.xls")}, 1,
       "excel95.xls' is an Excel 5.0/95 workbook (BIFF5/7)"},
      {{"xls", "cat", path(dir_ / "other.doc")}, 1, "without a \"Workbook\" stream"},
      {{"xls", "cat", path(dir_ / "folder.xls")}, 1, "folder.xls' is a folder"},
      {{"xls", "info", path(dir_ / "held.xls")}, 1, "held.xls': locked by another program"},
      {{"xls", "cat", path(workbook_), "--sheet", "Nope"}, 1, "has no sheet 'Nope'"},
      {{"xls", "frobnicate"}, 2, "unknown subcommand"},
      {{"xls", "from-csv", path(dir_ / "out.xls")}, 2, "at least one IN.csv"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
  }
  if (!kWindows) {
    // The system's own reason, in the C locale the tests pin; and a device that holds nothing.
    CliResult r = run_cli({"xls", "info", path(dir_ / "missing.xls")}, dir_);
    EXPECT_NE(std::string::npos, r.output.find("No such file or directory")) << r.output;
    r = run_cli({"xls", "cat", "/dev/null"}, dir_);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos, r.output.find("'/dev/null' is empty")) << r.output;
  }
}

TEST_F(XlsCli, FromCsvMakesASheetPerFile) {
  // Mixes CRLF line ends, a quoted comma, doubled quotes, UTF-8, an empty field and x1, which
  // looks nearly like a number but must stay text. The field 1e3 has to arrive as 1000.
  tessel_test::write_bytes(dir_ / "parts.csv",
                           "name,count,weight\r\n\"Bolt, M8\",12,0.25\r\n\xC3\x98 40,-3,1e3\r\n\"say \"\"hi\"\"\",,x1\r\n");
  tessel_test::write_bytes(dir_ / "summary.csv", "7\n");
  const fs::path out = dir_ / "from.xls";
  CliResult r = run_cli({"xls", "from-csv", path(out), path(dir_ / "parts.csv"),
                         path(dir_ / "summary.csv")},
                        dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  // Sheets are named after the files without their extension and come in the order of the
  // arguments. Whole numbers are compared as 12.0 because xlrd gives every number as a float.
  expect_python(R"PY(
import xlrd
b = xlrd.open_workbook(path)
assert b.sheet_names() == ['parts', 'summary'], b.sheet_names()
s = b.sheet_by_index(0)
rows = [s.row_values(i) for i in range(s.nrows)]
assert rows == [['name', 'count', 'weight'], ['Bolt, M8', 12.0, 0.25], ['\u00d8 40', -3.0, 1000.0],
                ['say "hi"', '', 'x1']], rows
assert s.cell_type(1, 1) == xlrd.XL_CELL_NUMBER
assert b.sheet_by_index(1).cell_value(0, 0) == 7.0
)PY",
                out, "xlrd reads the workbook made from CSV");
}

TEST_F(XlsCli, FromCsvTakesASeparatorKeepsTextsAndWarnsOfCuts) {
  const std::string long_text(40000, 'z');
  // With a semicolon as separator 1,5 is one field, and since it is no number in this notation it
  // stays text. Inference turns 007 into 7 and rounds the twenty digits to the nearest double,
  // which is the loss --no-infer avoids below.
  tessel_test::write_bytes(dir_ / "semi.csv", "code;big;n\n007;12345678901234567890;1,5\n" +
                                                  long_text + ";x;2\n");
  const fs::path typed = dir_ / "typed.xls";
  CliResult r = run_cli({"xls", "from-csv", "--sep=;", path(typed), path(dir_ / "semi.csv")}, dir_);
  ASSERT_EQ(0, r.exit_code) << r.output;
  // A cut is only a warning: the status is 0, the workbook is written, and the cell is named as
  // Excel would, A3 for the first field of the third line.
  EXPECT_NE(std::string::npos,
            r.output.find("semi.csv' cell A3: a text of 40000 characters is cut to 32,767"))
      << r.output;
  expect_python(R"PY(
import xlrd
s = xlrd.open_workbook(path).sheet_by_index(0)
assert s.row_values(0) == ['code', 'big', 'n'], s.row_values(0)
assert s.row_values(1) == [7.0, 12345678901234567890.0, '1,5'], s.row_values(1)
assert s.cell_value(2, 0) == 'z' * 32767
)PY",
                typed, "from-csv with --sep infers numbers and cuts long texts");
  // --no-infer keeps every field as its text; the workbook goes to standard output.
  const fs::path text = dir_ / "text.xls";
  // The first dash is the output and the second the input. With no file name to take it from, the
  // sheet is called stdin.
  r = run_cli({"xls", "from-csv", "--no-infer", "--sep", ";", "-", "-"}, dir_,
              CliStreams{dir_ / "semi.csv", text});
  ASSERT_EQ(0, r.exit_code) << r.output;
  expect_python(R"PY(
import xlrd
b = xlrd.open_workbook(path)
assert b.sheet_names() == ['stdin'], b.sheet_names()
s = b.sheet_by_index(0)
assert s.row_values(1) == ['007', '12345678901234567890', '1,5'], s.row_values(1)
assert s.cell_value(2, 2) == '2'
)PY",
                text, "from-csv --no-infer keeps texts, from standard input to standard output");
}

TEST_F(XlsCli, FromCsvNeverDestroysAnInputOrAFileOfAnotherKind) {
  tessel_test::write_bytes(dir_ / "same.csv", "1,2\n");
  tessel_test::write_bytes(dir_ / "notes.txt", "my notes");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"xls", "from-csv", path(dir_ / "same.csv"), path(dir_ / "same.csv")}, "is also an input"},
      {{"xls", "from-csv", path(dir_ / "notes.txt"), path(dir_ / "same.csv")},
       "exists and is not an Excel workbook (compound file); give --force"},
      {{"xls", "from-csv", path(dir_ / "out.xls"), path(dir_ / "missing.csv")}, "cannot open '"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args, dir_);
    EXPECT_EQ(1, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
  }
  // Checked after all the refused runs: the input and the foreign file must hold their old bytes,
  // and an input that cannot be opened must not leave an output behind.
  EXPECT_EQ("1,2\n", tessel_test::read_bytes(dir_ / "same.csv"));
  EXPECT_EQ("my notes", tessel_test::read_bytes(dir_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "out.xls"));
  // An existing workbook is replaced, and with --force a file of another kind.
  for (const fs::path& out : {workbook_, dir_ / "notes.txt"}) {
    CliResult r = run_cli({"xls", "from-csv", "--force", path(out), path(dir_ / "same.csv")}, dir_);
    ASSERT_EQ(0, r.exit_code) << r.output;
    expect_python("import xlrd\nassert xlrd.open_workbook(path).sheet_by_index(0).row_values(0) == [1.0, 2.0]\n",
                  out, "the replaced workbook");
  }
  // Neither the refused runs nor the finished ones may leave a file with .tessel- in its name in
  // the folder.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tessel-")) << e.path();
}

// The inputs are read side by side, but what they come to is told in input order: each
// one's warnings, up to the first that fails, whose reason is the one a whole read finds.
TEST_F(XlsCli, FromCsvTellsWarningsAndTheFirstFailureInInputOrder) {
  std::string wide_row;
  // 257 fields that hold an x, one more than the 256 columns a sheet has, and an empty one after
  // the last comma.
  for (int c = 0; c < 257; ++c) wide_row += "x,";
  std::string many_rows = "a\n" + wide_row + "\n";
  // Two rows are there already and the loop adds 65,535, which makes 65,537, one more than a sheet
  // can hold.
  for (int r = 2; r < 65537; ++r) many_rows += "1\n";
  tessel_test::write_bytes(dir_ / "long.csv", std::string(33000, 'q') + "\n");
  tessel_test::write_bytes(dir_ / "wide.csv", "a\n" + wide_row + "\n");
  tessel_test::write_bytes(dir_ / "many.csv", many_rows);
  // Dropping the final "1" and its newline leaves exactly 65,536 rows, so the row limit holds and
  // the wide second row becomes the failure to report.
  tessel_test::write_bytes(dir_ / "fits.csv", many_rows.substr(0, many_rows.size() - 2));
  // The first two cases name the same failing files in opposite order, and the one named first
  // must be told whichever is found first. In the last case the first input fails, so the warning
  // for long.csv must not appear at all.
  struct Case {
    std::vector<std::string> inputs;
    const char* message;
  } cases[] = {
      {{"long.csv", "wide.csv", "missing.csv"}, "wide.csv' has more than 256 columns in row 2"},
      {{"long.csv", "missing.csv", "wide.csv"}, "missing.csv': "},
      // Too many rows is told before a row with too many columns.
      {{"long.csv", "many.csv"}, "many.csv' has more than 65536 rows"},
      {{"fits.csv", "long.csv", "wide.csv"}, "fits.csv' has more than 256 columns in row 2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"xls", "from-csv", path(dir_ / "out.xls")};
    for (const std::string& input : c.inputs) args.push_back(path(dir_ / input));
    CliResult r = run_cli(args, dir_);
    EXPECT_EQ(1, r.exit_code) << r.output;
    const std::size_t failure = r.output.find(c.message);
    EXPECT_NE(std::string::npos, failure) << r.output;
    // The warnings of the inputs before it, then the one failure.
    const std::size_t warning = r.output.find("long.csv' cell A1: a text of 33000 characters");
    if (c.inputs[0] == "long.csv") {
      EXPECT_NE(std::string::npos, warning) << r.output;
      EXPECT_LT(warning, failure) << r.output;
    } else {
      EXPECT_EQ(std::string::npos, warning) << r.output;
    }
    std::size_t lines = 0, failures = 0;
    // Counts the program's own message lines. The prefix with "warning: " is 21 characters long,
    // 12 + 9, and a line that does not match it in full counts as a failure; ++at moves the search
    // past the match just found.
    for (std::size_t at = 0; (at = r.output.find("tessel xls: ", at)) != std::string::npos; ++at) {
      ++lines;
      failures += r.output.compare(at, 21, "tessel xls: warning: ") != 0;
    }
    EXPECT_EQ(1u, failures) << r.output;
    EXPECT_EQ(warning == std::string::npos ? 1u : 2u, lines) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "out.xls"));
  }
}

// What only POSIX offers to test with: locks, full devices, closed pipes, runs at once.
TEST_F(XlsCli, PosixReadersShareAndWritersFailLoudly) {
  if (kWindows) return;  // the Windows shell has none of these tools
  const std::string cli = tessel_test::shell_quote(tessel_test::cli_program());
  // Runs a script in the scratch folder with the program's path in T, and with the C locale so
  // that the system's error texts are the English ones searched for below. A semicolon is added
  // after the script, so it must not end with one itself.
  auto shell = [&](const std::string& script) {
    return tessel_test::run_peer("{ cd " + tessel_test::shell_quote(dir_.string()) +
                                 " && LC_ALL=C; export LC_ALL; T=" + cli + "; " + script + "; }");
  };
  // Four readers at once all succeed, with the same text.
  tessel_test::PeerResult r = shell(
      "for i in 1 2 3 4; do \"$T\" xls cat book.xls > out$i.csv & done; wait; "
      "for i in 1 2 3 4; do cmp out1.csv out$i.csv || exit 1; done; cat out1.csv");
  // A bare wait gives status 0 whatever the readers did, so a reader that failed shows up through
  // cmp or through the text of out1.csv.
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ("1,2.5,a#b\n\xD0\x96,,\n", r.output);
  // A file another program holds locked is named as such.
  r = shell("flock -x book.xls \"$T\" xls cat book.xls");
  // flock keeps the lock through an open of its own while it runs the command, so the program's
  // separate open of the same file finds it taken.
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("book.xls': locked by another program")) << r.output;
  // A full device and a closed pipe end the run with status 1 and the system's reason.
  r = shell("\"$T\" xls cat book.xls > /dev/full");
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cannot write to standard output: No space left on device"))
      << r.output;
  // The echo makes the script itself end with 0, so the program's status is looked for in the
  // text.
  r = shell("\"$T\" xls from-csv /dev/full book.xls 2>&1; echo \"exit $?\"");
  EXPECT_NE(std::string::npos, r.output.find("exit 1")) << r.output;
  std::string many;
  // The rows come to about 469,000 bytes, far more than the 64 KiB a Linux pipe holds by default,
  // so cat is still writing when head has taken its one byte and gone.
  for (int i = 0; i < 30000; ++i) many += "row " + std::to_string(i) + ",12345\n";
  tessel_test::write_bytes(dir_ / "many.csv", many);
  ASSERT_EQ(0, shell("\"$T\" xls from-csv many.xls many.csv").exit_code);
  // A pipeline reports the status of its last command, so cat's own status is saved in a file and
  // shown first. It must be 1 with a message; a death by SIGPIPE would show as 141 and say
  // nothing.
  r = shell("{ \"$T\" xls cat many.xls 2>err.txt; echo $? > rc.txt; } | head -c 1 >/dev/null; cat rc.txt err.txt");
  EXPECT_EQ("1\n", r.output.substr(0, 2)) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Broken pipe")) << r.output;
  r = shell("\"$T\" storage cat book.xls Workbook > /dev/full");
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("No space left on device")) << r.output;
}

// A workbook on a read-only mount (a bind mount in a mount namespace of its own, so nothing
// outside sees it): every reading command works, the library loads it and refuses to save it
// as read-only, from-csv onto it fails, and the file stays as it was. Needs root for unshare.
TEST_F(XlsCli, ReadOnlyMountIsReadAndNeverWritten) {
  if (kWindows) return;  // mount namespaces are Linux's
  const fs::path mounted = dir_ / "mounted";
  // The results folder lies beside the mounted one and not in it, so the commands can still write
  // their output once the mount is read-only.
  const fs::path out = dir_ / "out";
  fs::create_directories(mounted);
  fs::create_directories(out);
  const fs::path book = mounted / "book.xls";
  fs::copy_file(workbook_, book);
  const std::string before = tessel_test::read_bytes(book);
  tessel_test::write_bytes(dir_ / "in.csv", "5,6\n");
  // Each command runs on the mount; its standard output goes to out/NAME.txt, its standard
  // error to out/NAME.err, its status to out/NAME.rc.
  const std::pair<const char*, const char*> commands[] = {
      {"info", "\"$T\" xls info \"$D/book.xls\""},
      {"cat", "\"$T\" xls cat \"$D/book.xls\""},
      {"list", "\"$T\" storage list \"$D/book.xls\""},
      {"stream", "\"$T\" storage cat \"$D/book.xls\" Workbook"},
      {"from-csv", "\"$T\" xls from-csv \"$D/book.xls\" \"$S/in.csv\""},
      {"load-save", "\"$P\" \"$D/book.xls\""},
  };
  // Binding the folder onto itself makes it a mount point, and only the remount then makes it
  // read-only. The touch proves that it took effect; on a writable mount the checks below would
  // show nothing.
  std::string script =
      "mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\" \"$D\" || exit 1; "
      "if touch \"$D/probe\" 2>/dev/null; then echo 'the bind mount is still writable'; exit 1; fi; ";
  // Each status goes to a file of its own, so a command that is expected to fail does not stop the
  // ones after it.
  for (const auto& [name, command] : commands)
    script += std::string(command) + " > \"$O/" + name + ".txt\" 2> \"$O/" + name +
              ".err\"; echo $? > \"$O/" + name + ".rc\"; ";
  using tessel_test::shell_quote;
  // The paths travel as environment variables and are expanded inside double quotes, so they need
  // no quoting within the script, which is passed as a single word. The mount goes away with the
  // namespace when sh ends.
  const tessel_test::PeerResult r = tessel_test::run_peer(
      "LC_ALL=C T=" + shell_quote(tessel_test::cli_program()) + " P=" +
      shell_quote(XLS_LOAD_SAVE_PROGRAM) + " S=" + shell_quote(dir_.string()) +
      " D=" + shell_quote(mounted.string()) + " O=" + shell_quote(out.string()) +
      " unshare -m sh -c " + shell_quote(script) + " 2>&1");
  // The script ends with an echo, so a status other than 0 points to unshare, the mount or the
  // probe and not to one of the commands.
  ASSERT_EQ(0, r.exit_code)
      << "this check needs 'unshare -m' and a read-only bind mount (run the tests as root):\n"
      << r.output;
  // The status, then the standard output with the standard error after it.
  auto result = [&](const char* name) {
    const fs::path base = out / name;
    return std::pair(tessel_test::read_bytes(base.string() + ".rc"),
                     tessel_test::read_bytes(base.string() + ".txt") +
                         tessel_test::read_bytes(base.string() + ".err"));
  };

  auto [rc, text] = result("info");
  EXPECT_EQ("0\n", rc) << text;
  EXPECT_NE(std::string::npos, text.find("2 sheets; 1 fonts, 0 formats, 21 XF records")) << text;
  EXPECT_NE(std::string::npos, text.find("1 \"Second\": 1 rows x 1 columns")) << text;
  std::tie(rc, text) = result("cat");
  EXPECT_EQ("0\n", rc) << text;
  EXPECT_EQ("1,2.5,a#b\n\xD0\x96,,\n", text);
  std::tie(rc, text) = result("list");
  EXPECT_EQ("0\n", rc) << text;
  // Lines ending in a slash are left out because olefile's listdir gives streams only, and both
  // lists are sorted since the two programs may walk the tree in different orders.
  expect_python("BOOK = '" + book.string() + "'\n" + R"PY(
import olefile
ole = olefile.OleFileIO(BOOK)
want = sorted('%12d  %s' % (ole.get_size(e), '/'.join(e)) for e in ole.listdir())
got = sorted(line for line in open(path).read().splitlines() if not line.endswith('/'))
assert got == want, (got, want)
)PY",
                out / "list.txt", "olefile agrees with tessel storage list on a read-only mount");
  std::tie(rc, text) = result("stream");
  // Shows the error file alone, because text begins with the binary bytes of the stream.
  EXPECT_EQ("0\n", rc) << tessel_test::read_bytes(out / "stream.err");
  expect_python("BOOK = '" + book.string() + "'\n" + R"PY(
import olefile
assert olefile.OleFileIO(BOOK).openstream('Workbook').read() == open(path, 'rb').read()
)PY",
                out / "stream.txt", "olefile reads the Workbook stream tessel storage cat wrote");

  std::tie(rc, text) = result("from-csv");
  EXPECT_EQ("1\n", rc) << text;
  EXPECT_NE(std::string::npos, text.find("cannot write '" + book.string() + "': read-only")) << text;
  std::tie(rc, text) = result("load-save");
  // The helper ends with 0 even though both saves are refused, so its text is what counts. A1 is
  // the integer that SetUp stored, which shows that the load brought real contents.
  EXPECT_EQ("0\n", rc) << text;
  EXPECT_EQ("load: ok\nA1: 1\nsave: read-only (or access denied)\n"
            "save as: read-only (or access denied)\n",
            text);
  // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
  EXPECT_TRUE(tessel_test::read_bytes(book) == before) << "the workbook on the mount changed";
  // The workbook must be the only entry, so a temporary or lock file beside it would fail the test
  // too.
  for (const auto& e : fs::directory_iterator(mounted))
    EXPECT_EQ(book, e.path()) << "left behind on the mount";
}

TEST_F(XlsCli, StorageReadsStandardInputAndNamesWhatIsNoCompoundFile) {
  const fs::path out = dir_ / "list.txt";
  CliResult r = run_cli({"storage", "list", "-"}, dir_, CliStreams{workbook_, out});
  EXPECT_EQ(0, r.exit_code) << r.output;
  // Looks only for the stream's name; sizes and the full listing are compared with olefile in the
  // read-only mount test.
  EXPECT_NE(std::string::npos, tessel_test::read_bytes(out).find("Workbook")) << tessel_test::read_bytes(out);
  tessel_test::write_bytes(dir_ / "text.bin", "plain text");
  r = run_cli({"storage", "list", path(dir_ / "text.bin")}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("text.bin' is not a compound file")) << r.output;
  r = run_cli({"storage", "list", path(dir_)}, dir_);
  EXPECT_EQ(1, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("is a folder")) << r.output;
}

TEST_F(XlsCli, FilesNamedInAnyBytesAreReadAndWritten) {
  if (kWindows) return;  // only POSIX file names can hold bytes that are not UTF-8
  // The byte E9 with nothing after it is not valid UTF-8, so the program has to hand its arguments
  // to the system unchanged. The CSV carries the byte in its name too, and from-csv takes the
  // sheet's name from there, so that step must cope with it as well.
  const std::string latin1 = path(dir_ / "caf\xE9");
  fs::copy_file(workbook_, latin1 + ".xls");
  CliResult r = run_cli({"xls", "info", latin1 + ".xls"}, dir_);
  EXPECT_EQ(0, r.exit_code) << r.output;
  tessel_test::write_bytes(latin1 + ".csv", "1,2\n");
  r = run_cli({"xls", "from-csv", latin1 + "-out.xls", latin1 + ".csv"}, dir_);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_TRUE(fs::exists(latin1 + "-out.xls"));
}

}  // namespace
