// tessel xls from-csv: a workbook with one sheet per CSV file (RFC 4180 fields, UTF-8).
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#include "csv_fields.h"
#include "options.h"
#include "output_checks.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "workbook_output.h"
#include "xls_book.h"
#include "input_file.h"
#include "text_io.h"

namespace tessel::cli {
namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

constexpr std::size_t kLongestText = 32767;  // characters a cell text holds in the file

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

// `wide` is room for the wide form, reused from one field to the next.
void set_field(BasicExcelCell& cell, const std::string& field, bool infer, std::size_t row,
               std::size_t column, std::vector<Cut>& cuts, std::wstring& wide) {
  if (field.empty()) return;
  if (infer && set_number(cell, field)) return;
  if (is_ascii(field)) {
    if (field.size() > kLongestText) cuts.push_back({row, column, field.size()});
    cell.SetString(field.c_str());
  } else {
    platform::from_utf8(field, wide);
    const std::size_t units = platform::utf16_length(wide);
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

// One input's fields into its sheet, set as they are read. Past the first row or column too
// many, nothing more is set, but the rest is still read: a read failure, then too many rows,
// are what is reported, before the first row with too many columns.
bool load_sheet(const std::string& path, char separator, bool infer, BasicExcelWorksheet& sheet,
                std::vector<Cut>& cuts, std::string& error) {
  bool tooManyRows = false, stopped = false;
  std::size_t wideRow = 0;
  std::wstring wide;
  CsvFields csv(separator, [&](std::size_t r, std::size_t c, std::string& field) {
    if (r >= 65536) {
      tooManyRows = stopped = true;
      return;
    }
    if (stopped) return;
    if (c >= 256) {
      wideRow = r;
      stopped = true;
      return;
    }
    set_field(*sheet.Cell(static_cast<int>(r), static_cast<int>(c)), field, infer, r, c, cuts,
              wide);
  });
  if (!read_input_pieces(
          path, [&](const char* bytes, std::size_t size) { csv.Feed(bytes, size); }, error))
    return false;
  csv.Finish();
  if (tooManyRows) {
    error = "'" + path + "' has more than 65536 rows";
    return false;
  }
  if (stopped) {
    error = "'" + path + "' has more than 256 columns in row " + std::to_string(wideRow + 1);
    return false;
  }
  return true;
}

// What loading one input came to.
struct SheetLoad {
  BasicExcelWorksheet* sheet = nullptr;
  std::vector<Cut> cuts;
  std::string error;
  bool ok = false;
  std::exception_ptr thrown;
};

// Each input goes into its own sheet, so the inputs are read side by side, on as many threads
// as there are inputs and processors (one input at a time where no thread can be started).
void load_sheets(const std::vector<std::string>& inputs, char separator, bool infer,
                 std::vector<SheetLoad>& loads) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      SheetLoad& load = loads[i];
      try {
        load.ok = load_sheet(inputs[i], separator, infer, *load.sheet, load.cuts, load.error);
      } catch (...) {
        load.thrown = std::current_exception();
      }
    }
  };
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < std::min(inputs.size(), processors); ++k) {
    try {
      helpers.push_back(platform::start_thread(work));
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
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
  // The sheets are named in input order before any is filled; then the inputs are read, and
  // what they came to is told in input order: the warnings of each, up to the first failure.
  std::vector<SheetLoad> loads(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    loads[i].sheet = named_sheet(book, sheet_stem(inputs[i]), i == 0);
  load_sheets(inputs, separator, infer, loads);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const SheetLoad& load = loads[i];
    if (load.thrown) std::rethrow_exception(load.thrown);
    if (!load.ok) return xls_fail(load.error);
    const std::vector<Cut>& cuts = load.cuts;
    for (const Cut& cut : cuts) {
      std::fprintf(stderr,
                   "tessel xls: warning: '%s' cell %s%zu: a text of %zu characters is cut to "
                   "32,767, the most a cell holds\n",
                   inputs[i].c_str(), column_name(cut.column).c_str(), cut.row + 1, cut.length);
    }
  }
  if (!save_workbook(book, path_argument(files[0]), error)) return xls_fail(error);
  if (files[0] != "-")
    std::printf("%s: %d sheet%s\n", files[0].c_str(), book.GetTotalWorkSheets(),
                book.GetTotalWorkSheets() == 1 ? "" : "s");
  return 0;
}

}  // namespace tessel::cli
