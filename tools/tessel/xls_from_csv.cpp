// tessel xls from-csv: a workbook with one sheet per CSV file (RFC 4180 fields, UTF-8).
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "output_checks.h"
#include "platform/text.h"
#include "workbook_output.h"
#include "xls_book.h"
#include "input_file.h"

namespace tessel::cli {
namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

constexpr std::size_t kLongestText = 32767;  // characters a cell text holds in the file

// RFC 4180 fields: `separator` between them, double quotes with "" inside, CR LF or LF
// line ends; a UTF-8 byte-order mark at the start is dropped.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, char separator) {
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
    } else if (c == separator) {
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

// Numbers in the C locale's form, whatever the user's locale:
//   "12" "-3" "+7" => integers   "0.25" "1e3" "-1.5E-3" => doubles
//   "0x1A" "inf" "nan" " 5" "5 " "1,5" "" => texts
bool set_number(BasicExcelCell& cell, const std::string& field) {
  const char* begin = field.data();
  const char* end = begin + field.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || (*begin != '-' && *begin != '.' && (*begin < '0' || *begin > '9')))
    return false;
  int n = 0;
  auto done = std::from_chars(begin, end, n);
  if (done.ec == std::errc() && done.ptr == end) {
    cell.SetInteger(n);
    return true;
  }
  double d = 0;
  auto fdone = std::from_chars(begin, end, d, std::chars_format::general);
  if (fdone.ec == std::errc() && fdone.ptr == end) {
    cell.SetDouble(d);
    return true;
  }
  return false;
}

struct Cut {
  std::size_t row, column, length;
};

void set_field(BasicExcelCell& cell, const std::string& field, bool infer, std::size_t row,
               std::size_t column, std::vector<Cut>& cuts) {
  if (field.empty()) return;
  if (infer && set_number(cell, field)) return;
  if (is_ascii(field)) {
    if (field.size() > kLongestText) cuts.push_back({row, column, field.size()});
    cell.SetString(field.c_str());
  } else {
    const std::wstring wide = platform::from_utf8(field);
    const std::size_t units = platform::to_utf16(wide).size();
    if (units > kLongestText) cuts.push_back({row, column, units});
    cell.SetWString(wide.c_str());
  }
}

std::string sheet_stem(const std::string& path) {
  if (path == "-") return "stdin";
  std::string stem = path;
  const std::size_t slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem.erase(0, slash + 1);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  return stem.empty() ? "Sheet" : stem;
}

BasicExcelWorksheet* named_sheet(BasicExcel& book, const std::string& stem, bool first) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    if (first) {
      const bool renamed = is_ascii(name) ? book.RenameWorksheet(0, name.c_str())
                                          : book.RenameWorksheet(0, platform::from_utf8(name).c_str());
      if (renamed) return book.GetWorksheet(0);
    } else if (BasicExcelWorksheet* sheet =
                   is_ascii(name) ? book.AddWorksheet(name.c_str(), -1)
                                  : book.AddWorksheet(platform::from_utf8(name).c_str(), -1)) {
      return sheet;
    }
  }
  return first ? book.GetWorksheet(0) : book.AddWorksheet(-1);
}

// "A1"-style column letters for messages: 0 => "A", 26 => "AA".
std::string column_name(std::size_t column) {
  std::string name;
  for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

bool parse_separator(const std::string& text, char& out) {
  if (text == "\\t") {
    out = '\t';
    return true;
  }
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r' ||
      static_cast<unsigned char>(text[0]) >= 0x80)
    return false;
  out = text[0];
  return true;
}

}  // namespace

int run_xls_from_csv(const Args& args) {
  Parsed parsed;
  std::string error;
  if (!parse_options(args, {{"--sep", true}, {"--no-infer"}, {"--force", false, "-f"}}, parsed,
                     error))
    return usage_error("xls", error);
  const std::vector<std::string>& files = parsed.arguments;
  if (files.size() < 2) return usage_error("xls", "from-csv needs OUT.xls and at least one IN.csv");
  char separator = ',';
  if (parsed.has("--sep") && !parse_separator(parsed.value("--sep"), separator))
    return usage_error("xls", "--sep takes one character other than '\"' (or \\t)");
  const bool infer = !parsed.has("--no-infer");
  const std::vector<std::string> inputs(files.begin() + 1, files.end());
  if (!check_output(files[0], inputs, OutputKind::Workbook, parsed.has("--force"), error))
    return xls_fail(error);
  int from_stdin = 0;
  for (const std::string& f : inputs) from_stdin += f == "-";
  if (from_stdin > 1) return usage_error("xls", "standard input ('-') can be read only once");

  BasicExcel book;
  book.New(1);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string text;
    if (!read_input(inputs[i], text, error)) return xls_fail(error);
    const auto rows = parse_csv(text, separator);
    if (rows.size() > 65536) return xls_fail("'" + inputs[i] + "' has more than 65536 rows");
    BasicExcelWorksheet* sheet = named_sheet(book, sheet_stem(inputs[i]), i == 0);
    std::vector<Cut> cuts;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].size() > 256)
        return xls_fail("'" + inputs[i] + "' has more than 256 columns in row " + std::to_string(r + 1));
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        set_field(*sheet->Cell(static_cast<int>(r), static_cast<int>(c)), rows[r][c], infer, r, c,
                  cuts);
    }
    for (const Cut& cut : cuts) {
      std::fprintf(stderr,
                   "tessel xls: warning: '%s' cell %s%zu: a text of %zu characters is cut to "
                   "32,767, the most a cell holds\n",
                   inputs[i].c_str(), column_name(cut.column).c_str(), cut.row + 1, cut.length);
    }
  }
  if (!save_workbook(book, platform::from_utf8(files[0]), error)) return xls_fail(error);
  if (files[0] != "-")
    std::printf("%s: %d sheet%s\n", files[0].c_str(), book.GetTotalWorkSheets(),
                book.GetTotalWorkSheets() == 1 ? "" : "s");
  return 0;
}

}  // namespace tessel::cli
