// tessel xls: looks into .xls workbooks, prints a sheet as delimited text, and makes
// workbooks from CSV files.
#include <tessel/basic_excel.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "demo.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "xls/workbook_io.h"

namespace tessel::cli {
namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

const char* const kUsage =
    "tessel xls info FILE\n"
    "       tessel xls cat FILE [--sheet N|NAME] [--sep C] [--quote C]\n"
    "       tessel xls from-csv OUT.xls IN.csv...\n"
    "  info      sheets, their sizes and cell counts by kind; fonts, formats and XF records\n"
    "  cat       the sheet (default: the first) as delimited text: separator ',' and no\n"
    "            quoting unless given; 8-bit texts only, as the library's Print writes them\n"
    "  from-csv  a workbook with one sheet per CSV file, named after the file; numbers\n"
    "            become numbers, other fields text\n"
    "FILE may also be a bare BIFF8 \"Workbook\" stream without its compound file.";

int fail(const std::string& message) {
  std::fprintf(stderr, "tessel xls: %s\n", message.c_str());
  return 1;
}

std::string latin1_to_utf8(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p != '\0'; ++p)
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return platform::to_utf8(wide);
}

std::string sheet_name(BasicExcel& book, int i) {
  if (const char* n = book.GetAnsiSheetName(i)) return latin1_to_utf8(n);
  if (const wchar_t* w = book.GetUnicodeSheetName(i)) return platform::to_utf8(w);
  return "";
}

// Opens a workbook: the compound file, or else a bare stream beginning with a BOF record.
bool open_book(BasicExcel& book, const std::string& path, std::string& error) {
  const std::wstring wide = platform::from_utf8(path);
  if (!platform::file_exists(wide)) {
    error = "cannot open '" + path + "': no such file";
    return false;
  }
  if (book.Load(wide.c_str())) {
    book.Close();
    return true;
  }
  const YExcel::FileError why = book.GetFileError();
  book.Close();
  if (why == YExcel::FileError::NotCompoundFile) {
    // A bare stream is read whole only once its first bytes are a BOF record's.
    platform::File file;
    unsigned char head[2] = {};
    std::string bytes;
    if (file.open(wide, platform::File::Mode::Read) && file.read(head, 2) == 2 && head[0] == 0x09 &&
        head[1] == 0x08) {
      file.close();
      if (platform::read_file(wide, bytes) && bytes.size() >= 4 &&
          YExcel::WorkbookStreamAccess::Load(
              book, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return true;
      error = "cannot read '" + path + "': damaged";
      return false;
    }
  }
  error = "cannot read '" + path + "': " + BasicExcel::FileErrorText(why);
  return false;
}

int run_info(const Args& args) {
  if (args.size() != 1) return usage_error("xls", "info takes one FILE");
  BasicExcel book;
  std::string error;
  if (!open_book(book, args[0], error)) return fail(error);
  std::printf("%s: %d sheet%s; %zu fonts, %zu formats, %zu XF records, %zu shared strings\n",
              args[0].c_str(), book.GetTotalWorkSheets(), book.GetTotalWorkSheets() == 1 ? "" : "s",
              book.workbook_.fonts_.size(), book.workbook_.formats_.size(),
              book.workbook_.XFs_.size(), book.workbook_.sst_.StringCount());
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(i);
    std::size_t counts[6] = {};
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        const int type = sheet.Cell(r, c)->Type();
        if (type >= 0 && type < 6) ++counts[type];
      }
    std::printf("  %d \"%s\": %d rows x %d columns; integer %zu, double %zu, text %zu, "
                "wide text %zu, formula %zu, empty %zu\n",
                i, sheet_name(book, i).c_str(), sheet.GetTotalRows(), sheet.GetTotalCols(),
                counts[BasicExcelCell::INT], counts[BasicExcelCell::DOUBLE],
                counts[BasicExcelCell::STRING], counts[BasicExcelCell::WSTRING],
                counts[BasicExcelCell::FORMULA], counts[BasicExcelCell::UNDEFINED]);
  }
  return 0;
}

bool one_char(const std::string& value, char& out) {
  if (value.size() != 1) return false;
  out = value[0];
  return true;
}

BasicExcelWorksheet* find_sheet(BasicExcel& book, const std::string& which) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(which.c_str(), &end, 10);
  if (!which.empty() && *end == '\0' && errno == 0 && n >= 0 && n < book.GetTotalWorkSheets())
    return book.GetWorksheet(static_cast<int>(n));
  const std::wstring wide = platform::from_utf8(which);
  if (BasicExcelWorksheet* s = book.GetWorksheet(wide.c_str())) return s;
  std::string latin1;
  for (wchar_t c : wide) {
    if (c > 0xFF) return nullptr;
    latin1.push_back(static_cast<char>(c));
  }
  return book.GetWorksheet(latin1.c_str());
}

int run_cat(const Args& args) {
  std::string file, sheetArg;
  char sep = ',', quote = '\0';
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> const std::string* {
      if (i + 1 >= args.size()) {
        usage_error("xls", std::string(option) + " needs a value");
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--sheet") {
      const std::string* v = value("--sheet");
      if (v == nullptr) return 2;
      sheetArg = *v;
    } else if (a == "--sep" || a == "--quote") {
      const std::string* v = value(a.c_str());
      if (v == nullptr) return 2;
      if (!one_char(*v, a == "--sep" ? sep : quote))
        return usage_error("xls", a + " takes one character");
    } else if (file.empty() && (a.empty() || a[0] != '-')) {
      file = a;
    } else {
      return usage_error("xls", "unexpected argument '" + a + "'");
    }
  }
  if (file.empty()) return usage_error("xls", "cat needs a FILE");
  BasicExcel book;
  std::string error;
  if (!open_book(book, file, error)) return fail(error);
  BasicExcelWorksheet* sheet = sheetArg.empty() ? book.GetWorksheet(0) : find_sheet(book, sheetArg);
  if (sheet == nullptr)
    return fail(sheetArg.empty() ? "'" + file + "' has no sheets"
                                 : "'" + file + "' has no sheet '" + sheetArg + "'");
  std::ios::sync_with_stdio(false);
  sheet->Print(std::cout, sep, quote);
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

// RFC 4180 fields: commas, double quotes with "" inside, CR LF or LF line ends.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  std::size_t i = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
      any = false;
    } else {
      field.push_back(c);
      any = true;
    }
  }
  if (any || !field.empty()) rows.back().push_back(std::move(field));
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void set_field(BasicExcelCell& cell, const std::string& field) {
  if (field.empty()) return;
  const char* begin = field.c_str();
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(begin, &end, 10);
  if (*end == '\0' && errno == 0 && n >= -2147483647LL - 1 && n <= 2147483647LL &&
      field.find_first_not_of("+-0123456789") == std::string::npos) {
    cell.SetInteger(static_cast<int>(n));
    return;
  }
  errno = 0;
  const double d = std::strtod(begin, &end);
  if (*end == '\0' && errno == 0 && field.find_first_of("xXnNiI") == std::string::npos &&
      !std::isspace(static_cast<unsigned char>(field[0]))) {
    cell.SetDouble(d);
    return;
  }
  if (is_ascii(field))
    cell.SetString(field.c_str());
  else
    cell.SetWString(platform::from_utf8(field).c_str());
}

int run_from_csv(const Args& args) {
  if (args.size() < 2) return usage_error("xls", "from-csv needs OUT.xls and at least one IN.csv");
  BasicExcel book;
  book.New(1);
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string text;
    if (!platform::read_file(platform::from_utf8(args[i]), text))
      return fail("cannot read '" + args[i] + "'");
    const auto rows = parse_csv(text);
    if (rows.size() > 65536) return fail("'" + args[i] + "' has more than 65536 rows");
    std::string stem = args[i];
    const std::size_t slash = stem.find_last_of("/\\");
    if (slash != std::string::npos) stem.erase(0, slash + 1);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    if (stem.empty()) stem = "Sheet";
    BasicExcelWorksheet* sheet = nullptr;
    for (int n = 1; sheet == nullptr && n < 1000; ++n) {
      std::string name = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
      if (i == 1) {
        bool renamed = is_ascii(name) ? book.RenameWorksheet(0, name.c_str())
                                      : book.RenameWorksheet(0, platform::from_utf8(name).c_str());
        if (renamed) sheet = book.GetWorksheet(0);
      } else {
        sheet = is_ascii(name) ? book.AddWorksheet(name.c_str(), -1)
                               : book.AddWorksheet(platform::from_utf8(name).c_str(), -1);
      }
    }
    if (sheet == nullptr) sheet = i == 1 ? book.GetWorksheet(0) : book.AddWorksheet(-1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].size() > 256) return fail("'" + args[i] + "' has more than 256 columns");
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        set_field(*sheet->Cell(static_cast<int>(r), static_cast<int>(c)), rows[r][c]);
    }
  }
  if (!book.SaveAs(platform::from_utf8(args[0]).c_str()))
    return fail("cannot write '" + args[0] + "': " + BasicExcel::FileErrorText(book.GetFileError()));
  book.Close();
  std::printf("%s: %d sheet%s\n", args[0].c_str(), book.GetTotalWorkSheets(),
              book.GetTotalWorkSheets() == 1 ? "" : "s");
  return 0;
}

int run_xls(const Args& args) {
  if (args.empty()) return usage_error("xls", "missing subcommand");
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "info") return run_info(rest);
  if (args[0] == "cat") return run_cat(rest);
  if (args[0] == "from-csv") return run_from_csv(rest);
  return usage_error("xls", "unknown subcommand '" + args[0] + "'");
}

int demo_workbook(const std::wstring& folder) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  sheet->Rename("Parts");
  const char* header[] = {"Part", "Count", "Weight (kg)"};
  for (int c = 0; c < 3; ++c) sheet->Cell(0, c)->SetString(header[c]);
  const struct {
    const wchar_t* part;
    int count;
    double weight;
  } rows[] = {{L"Bracket", 12, 0.35}, {L"Flansch \u00d8 40", 4, 1.2}, {L"\u87ba\u6813 M8", 200, 0.012}};
  for (int r = 0; r < 3; ++r) {
    sheet->Cell(r + 1, 0)->SetWString(rows[r].part);
    sheet->Cell(r + 1, 1)->SetInteger(rows[r].count);
    sheet->Cell(r + 1, 2)->SetDouble(rows[r].weight);
  }
  sheet->SetColWidth(0, 5000);
  sheet->MergeCells(5, 0, 1, 3);
  sheet->Cell(5, 0)->SetString("Made by tessel demo");
  book.AddWorksheet(L"\u00dcbersicht", -1)->Cell(0, 0)->SetString("Second sheet");
  const std::wstring path = platform::path_join(folder, L"workbook.xls");
  if (!book.SaveAs(path.c_str())) {
    std::printf("   cannot write %s\n", platform::to_utf8(path).c_str());
    return 1;
  }
  book.Close();
  std::printf("   %s: 2 sheets, numbers, texts in three scripts, a merged row\n",
              platform::to_utf8(path).c_str());
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("xls", "xls info|cat|from-csv ... look into .xls workbooks, print a sheet, make one from CSV",
               tessel::cli::run_xls, tessel::cli::kUsage);
TESSEL_DEMO_STEP(60, "Excel workbook (.xls)", tessel::cli::demo_workbook);
