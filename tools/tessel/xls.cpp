// tessel xls: looks into .xls workbooks, prints sheets as CSV (xls_cat.cpp), and makes
// workbooks from CSV files (xls_from_csv.cpp); and the demo's workbook step.
#include <tessel/basic_excel.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "demo.h"
#include "options.h"
#include "output_checks.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "workbook_output.h"
#include "xls_book.h"

namespace tessel::cli {

// Declared here by hand because no header carries them: the definitions sit in xls_cat.cpp and
// xls_from_csv.cpp, in this same namespace. A signature changed on one side only compiles and then
// fails at link time.
int run_xls_cat(const Args& args);
int run_xls_from_csv(const Args& args);

// Keeps external linkage only through the extern declaration in xls_book.h; a namespace-scope
// const would otherwise be local to this file. The limits and defaults in the text repeat values
// from the subcommands, such as kLongestText (32767), and must change with them.
const char* const kXlsUsage =
    "tessel xls info FILE\n"
    "       tessel xls cat FILE [--sheet N|NAME | --all] [--sep C] [--quote C] [--print]\n"
    "       tessel xls from-csv OUT.xls IN.csv... [--sep C] [--no-infer] [--force]\n"
    "  info      sheets, their sizes and cell counts by kind; fonts, formats and XF records\n"
    "  cat       the sheet (default: the first; --sheet by name or index; --all every sheet,\n"
    "            a form feed line between them) as CSV in UTF-8: texts, numbers in their\n"
    "            shortest exact form, TRUE/FALSE, errors (#DIV/0!...) and the cached results\n"
    "            of formulas. A field holding the separator, the quote or a line break is\n"
    "            quoted, inner quotes doubled (RFC 4180). --sep and --quote take one\n"
    "            character, or \\t, \\\\ or \\xHH (default ',' and '\"'); --print writes what\n"
    "            the worksheet's own Print writes instead (8-bit texts only, no quoting\n"
    "            unless --quote is given)\n"
    "  from-csv  a workbook with one sheet per CSV file, named after the file; numbers\n"
    "            become numbers (--no-infer: every field stays text), other fields text;\n"
    "            texts longer than 32,767 characters are cut, with a warning. --sep C\n"
    "            (or \\t) separates fields. OUT.xls is replaced only once the new file is\n"
    "            complete, a file that is no workbook only with --force, an input never.\n"
    "FILE and IN.csv may be '-' for standard input, OUT.xls '-' for standard output. FILE may\n"
    "also be a bare BIFF8 \"Workbook\" stream without its compound file. Files are opened for\n"
    "reading only and shared with other readers.";

namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

// Tries the 8-bit name first, then the wide one, and gives UTF-8 either way. A sheet for which the
// library returns neither gets an empty string, so the result can always be printed.
std::string sheet_name(BasicExcel& book, int i) {
  std::string out;
  if (const char* n = book.GetAnsiSheetName(i)) {
    append_latin1(out, n);
    return out;
  }
  if (const wchar_t* w = book.GetUnicodeSheetName(i)) return platform::to_utf8(w);
  return "";
}

// Wrong arguments end in usage_error; a file that cannot be opened or loaded ends in xls_fail,
// which returns 1.
int run_info(const Args& args) {
  Parsed parsed;
  std::string error;
  if (!parse_options(args, {}, parsed, error)) return usage_error("xls", error);
  if (parsed.arguments.size() != 1) return usage_error("xls", "info takes one FILE");
  const std::string& file = parsed.arguments[0];
  BasicExcel book;
  std::string stream;
  if (!open_book(book, file, stream, error)) return xls_fail(error);
  std::printf("%s: %d sheet%s; %zu fonts, %zu formats, %zu XF records, %zu shared strings\n",
              file.c_str(), book.GetTotalWorkSheets(), book.GetTotalWorkSheets() == 1 ? "" : "s",
              book.workbook_.fonts_.size(), book.workbook_.formats_.size(),
              book.workbook_.XFs_.size(), book.workbook_.sst_.StringCount());
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(i);
    // Indexed directly by the cell type, so the enumerators used as subscripts below must stay
    // within 0 to 5.
    std::size_t counts[6] = {};
    // Visits the whole rectangle, blank cells included: a sheet of 4 rows x 3 columns gives 12
    // cells, and the six counts add up to 12 when each type is in range.
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        const int type = sheet.Cell(r, c)->Type();
        // A type outside the table is left uncounted instead of being written past its end; a new
        // kind needs a larger array and its own figure in the line printed below.
        if (type >= 0 && type < 6) ++counts[type];
      }
    std::printf("  %d \"%s\": %d rows x %d columns; integer %zu, double %zu, text %zu, "
                "wide text %zu, formula %zu, empty %zu\n",
                i, sheet_name(book, i).c_str(), sheet.GetTotalRows(), sheet.GetTotalCols(),
                counts[BasicExcelCell::INT], counts[BasicExcelCell::DOUBLE],
                counts[BasicExcelCell::STRING], counts[BasicExcelCell::WSTRING],
                counts[BasicExcelCell::FORMULA], counts[BasicExcelCell::UNDEFINED]);
  }
  // Text still buffered is written here, so a failure at this point gives exit code 1 instead of
  // 0.
  return std::fflush(stdout) == 0 ? 0 : xls_fail("cannot write to standard output");
}

int run_xls(const Args& args) {
  if (args.empty()) return usage_error("xls", "missing subcommand");
  // Relies on the empty check above, since begin() + 1 would pass the end of an empty list. With
  // the subcommand dropped, the first plain argument is already the file.
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "info") return run_info(rest);
  if (args[0] == "cat") return run_xls_cat(rest);
  if (args[0] == "from-csv") return run_xls_from_csv(rest);
  return usage_error("xls", "unknown subcommand '" + args[0] + "'");
}

// Builds the workbook in memory; the disk is touched only by the save at the end. Returns 0, or 1
// after printing the reason.
int demo_workbook(const std::wstring& folder) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->Rename("Parts");
  const char* header[] = {"Part", "Count", "Weight (kg)"};
  for (int c = 0; c < 3; ++c) sheet->Cell(0, c)->SetString(header[c]);
  // Part names are wide because the last one has characters no 8-bit text can hold.
  const struct {
    const wchar_t* part;
    int count;
    double weight;
  } rows[] = {{L"Bracket", 12, 0.35}, {L"Flansch \u00d8 40", 4, 1.2}, {L"\u87ba\u6813 M8", 200, 0.012}};
  // Row 0 holds the header, so the parts land in rows 1 to 3 and row 4 stays blank above the
  // merged row.
  for (int r = 0; r < 3; ++r) {
    sheet->Cell(r + 1, 0)->SetWString(rows[r].part);
    sheet->Cell(r + 1, 1)->SetInteger(rows[r].count);
    sheet->Cell(r + 1, 2)->SetDouble(rows[r].weight);
  }
  sheet->SetColWidth(0, 5000);
  // One row by three columns starting at row 5, column 0, as wide as the table; the text goes into
  // the top-left cell, the one a merged area shows.
  sheet->MergeCells(5, 0, 1, 3);
  sheet->Cell(5, 0)->SetString("Made by tessel demo");
  book.AddWorksheet(L"\u00dcbersicht", -1)->Cell(0, 0)->SetString("Second sheet");
  const std::wstring path = platform::path_join(folder, L"workbook.xls");
  std::string error;
  // The order matters: the check must pass before save_workbook may replace anything, and || skips
  // the save when it fails. Whichever step fails leaves its reason in `error`.
  if (!check_output(platform::to_utf8(path), {}, OutputKind::Workbook, false, error) ||
      !save_workbook(book, path, error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  demo_output(path);
  // The summary is fixed text, so it has to be edited along with the sheets built above.
  std::printf("   %s: 2 sheets, numbers, texts in three scripts, a merged row\n",
              platform::to_utf8(path).c_str());
  return 0;
}

}  // namespace
}  // namespace tessel::cli

// Outside the namespaces, hence the qualified names; run_xls and demo_workbook are still found
// through tessel::cli although they live in its unnamed namespace.
TESSEL_COMMAND("xls", "xls info|cat|from-csv ... look into .xls workbooks, print sheets as CSV, make one from CSV",
               tessel::cli::run_xls, tessel::cli::kXlsUsage);
TESSEL_DEMO_STEP(60, "Excel workbook (.xls)", tessel::cli::demo_workbook);
