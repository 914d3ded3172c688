// tessel xls cat: a sheet, or every sheet, as CSV (RFC 4180 quoting) in UTF-8, with each cell
// as a user sees it: texts of both kinds, numbers in their shortest exact form, Booleans,
// errors and the cached results of formulas.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/text.h"
#include "xls_book.h"
#include "xls_values.h"

namespace tessel::cli {
namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

// Standard output with every write checked: a full disk or a reader that went away ends the
// run with the system's reason instead of a quiet success. Written in blocks of a megabyte or
// more.
class Output {
public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  ~Output() { flush(); }
  FieldBuffer& buffer() { return buffer_; }
  bool maybe_flush() { return buffer_.size() < kBlock || flush(); }
  bool flush() {
    if (failed_) return false;
    if (buffer_.size() == 0) return true;
    const std::size_t done =
        platform::write_handle(platform::standard_output_handle(), buffer_.data(), buffer_.size());
    if (done != buffer_.size()) {
      failed_ = true;
      reason_ = platform::last_error_text();
    }
    buffer_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }

private:
  FieldBuffer buffer_{2 * kBlock};
  bool failed_ = false;
  std::string reason_;
};

// "," => ','   "\t" => tab   "\\" => '\'   "\x1f" => 0x1F   ";;" or "" => refused
bool parse_char(const std::string& text, char& out) {
  if (text.size() == 1) {
    out = text[0];
  } else if (text == "\\t") {
    out = '\t';
  } else if (text == "\\\\") {
    out = '\\';
  } else if (text.size() == 4 && text[0] == '\\' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str() + 2, &end, 16);
    if (*end != '\0' || v <= 0 || v > 0x7F) return false;
    out = static_cast<char>(v);
  } else {
    return false;
  }
  return static_cast<unsigned char>(out) < 0x80 && out != '\0' && out != '\n' && out != '\r';
}

bool write_sheet(const BasicExcelWorksheet& sheet, CellWriter& writer, char separator,
                 Output& out) {
  const int rows = sheet.GetTotalRows();
  const int columns = sheet.GetTotalCols();
  FieldBuffer& line = out.buffer();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line.put(separator);
      writer.cell(line, sheet.Cell(r, c));
    }
    line.put('\n');
    if (!out.maybe_flush()) return false;
  }
  return true;
}

// The sheet a --sheet value names: its name first (8-bit or wide), else its index.
int find_sheet(BasicExcel& book, const std::string& which) {
  const std::wstring wide = platform::from_utf8(which);
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    if (const wchar_t* w = book.GetUnicodeSheetName(i)) {
      if (wide == w) return i;
    } else if (const char* n = book.GetAnsiSheetName(i)) {
      std::string name;
      append_latin1(name, n);
      if (name == which) return i;
    }
  }
  int index = -1;
  const auto done = std::from_chars(which.data(), which.data() + which.size(), index);
  if (done.ec == std::errc() && done.ptr == which.data() + which.size() && index >= 0 &&
      index < book.GetTotalWorkSheets())
    return index;
  return -1;
}

}  // namespace

int run_xls_cat(const Args& args) {
  Parsed parsed;
  std::string error;
  if (!parse_options(args,
                     {{"--sheet", true}, {"--all"}, {"--sep", true}, {"--quote", true}, {"--print"}},
                     parsed, error))
    return usage_error("xls", error);
  if (parsed.arguments.size() != 1)
    return usage_error("xls", parsed.arguments.empty() ? "cat needs a FILE" : "cat takes one FILE");
  if (parsed.has("--all") && parsed.has("--sheet"))
    return usage_error("xls", "--sheet and --all exclude each other");
  CsvStyle style;
  if (parsed.has("--sep") && !parse_char(parsed.value("--sep"), style.separator))
    return usage_error("xls", "--sep takes one character (or \\t, \\\\, \\xHH), not a line break");
  if (parsed.has("--quote") && !parse_char(parsed.value("--quote"), style.quote))
    return usage_error("xls", "--quote takes one character (or \\t, \\\\, \\xHH), not a line break");
  if (style.separator == style.quote)
    return usage_error("xls", "the separator and the quote must differ");
  const bool print = parsed.has("--print");
  if (print && !parsed.has("--quote")) style.quote = '\0';
  for (char c : std::string("0123456789.+-eEinfa"))
    if (c == style.separator || c == style.quote) style.numbers_may_clash = true;

  const std::string& file = parsed.arguments[0];
  BasicExcel book;
  if (!open_book(book, file, error)) return xls_fail(error);
  const int count = book.GetTotalWorkSheets();
  std::vector<int> chosen;
  if (parsed.has("--all")) {
    for (int i = 0; i < count; ++i) chosen.push_back(i);
  } else if (parsed.has("--sheet")) {
    const int i = find_sheet(book, parsed.value("--sheet"));
    if (i < 0) return xls_fail("'" + file + "' has no sheet '" + parsed.value("--sheet") + "'");
    chosen.push_back(i);
  } else if (count > 0) {
    chosen.push_back(0);
  }
  if (chosen.empty()) return xls_fail("'" + file + "' has no sheets");

  platform::set_binary_stdio();
  CellWriter writer(style);
  Output out;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // Sheets one after another, a form feed line between them (as xls2csv separates them).
    if (k > 0) out.buffer().put("\f\n", 2);
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(chosen[k]);
    if (print) {
      std::ostringstream text;
      sheet.Print(text, style.separator, style.quote);
      const std::string printed = text.str();
      out.buffer().put(printed.data(), printed.size());
      if (!out.maybe_flush()) break;
    } else if (!write_sheet(sheet, writer, style.separator, out)) {
      break;
    }
  }
  if (!out.flush())
    return xls_fail("cannot write to standard output: " + out.reason());
  return 0;
}

}  // namespace tessel::cli
