// tessel xls cat: a sheet, or every sheet, as CSV (RFC 4180 quoting) in UTF-8, with each cell
// as a user sees it: texts of both kinds, numbers in their shortest exact form, Booleans,
// errors and the cached results of formulas.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "options.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/text.h"
#include "xls_book.h"

namespace tessel::cli {
namespace {

using YExcel::BasicExcel;
using YExcel::BasicExcelCell;
using YExcel::BasicExcelWorksheet;

// Standard output with every write checked: a full disk or a reader that went away ends the
// run with the system's reason instead of a quiet success.
class Output {
public:
  ~Output() { flush(); }
  std::string& buffer() { return buffer_; }
  bool maybe_flush() { return buffer_.size() < (1u << 20) || flush(); }
  bool flush() {
    if (failed_) return false;
    if (buffer_.empty()) return true;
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
  std::string buffer_;
  bool failed_ = false;
  std::string reason_;
};

struct Style {
  char separator = ',';
  char quote = '"';
  bool numbers_may_clash = false;  // the separator or quote can appear in a number's text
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

void append_field(std::string& line, const char* text, std::size_t size, const Style& style) {
  bool quote = false;
  for (std::size_t i = 0; i < size && !quote; ++i) {
    const char c = text[i];
    quote = c == style.separator || c == style.quote || c == '\n' || c == '\r';
  }
  if (!quote) {
    line.append(text, size);
    return;
  }
  line += style.quote;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == style.quote) line += style.quote;
    line += text[i];
  }
  line += style.quote;
}

void append_number(std::string& line, double value, const Style& style) {
  char number[32];
  const auto done = std::to_chars(number, number + sizeof number, value);
  if (style.numbers_may_clash)
    append_field(line, number, static_cast<std::size_t>(done.ptr - number), style);
  else
    line.append(number, done.ptr);
}

void append_value(std::string& line, const SheetValues::Value& v, const Style& style) {
  if (v.kind == SheetValues::Kind::Number)
    append_number(line, v.number, style);
  else
    append_field(line, v.text.data(), v.text.size(), style);
}

bool write_sheet(const BasicExcelWorksheet& sheet, const SheetValues* values, const Style& style,
                 Output& out) {
  int rows = sheet.GetTotalRows();
  int columns = sheet.GetTotalCols();
  if (values != nullptr) {
    rows = std::max(rows, values->rows);
    columns = std::max(columns, values->columns);
  }
  const bool overlay = values != nullptr && !values->cells.empty();
  std::string text;
  for (int r = 0; r < rows; ++r) {
    std::string& line = out.buffer();
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line += style.separator;
      const BasicExcelCell* cell =
          r < sheet.GetTotalRows() && c < sheet.GetTotalCols() ? sheet.Cell(r, c) : nullptr;
      const int type = cell == nullptr ? BasicExcelCell::UNDEFINED : cell->Type();
      // Booleans load as integers and errors as nothing: the records tell them apart.
      if (overlay && (type == BasicExcelCell::INT || type == BasicExcelCell::FORMULA ||
                      type == BasicExcelCell::UNDEFINED)) {
        auto it = values->cells.find(static_cast<std::uint32_t>(r) << 8 | static_cast<std::uint32_t>(c));
        if (it != values->cells.end()) {
          append_value(line, it->second, style);
          continue;
        }
      }
      switch (type) {
        case BasicExcelCell::INT:
          append_number(line, cell->GetInteger(), style);
          break;
        case BasicExcelCell::DOUBLE:
          append_number(line, cell->GetDouble(), style);
          break;
        case BasicExcelCell::STRING:
          text.clear();
          append_latin1(text, cell->GetString());
          append_field(line, text.data(), text.size(), style);
          break;
        case BasicExcelCell::WSTRING:
          text = platform::to_utf8(cell->GetWString());
          append_field(line, text.data(), text.size(), style);
          break;
        default: break;
      }
    }
    line += '\n';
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
  Style style;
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
  std::string stream;
  if (!open_book(book, file, stream, error)) return xls_fail(error);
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
  const std::vector<SheetValues> values = print ? std::vector<SheetValues>() : scan_values(stream);
  Output out;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // Sheets one after another, a form feed line between them (as xls2csv separates them).
    if (k > 0) out.buffer() += "\f\n";
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(chosen[k]);
    if (print) {
      std::ostringstream text;
      sheet.Print(text, style.separator, style.quote);
      out.buffer() += text.str();
      if (!out.maybe_flush()) break;
    } else {
      const std::size_t i = static_cast<std::size_t>(chosen[k]);
      if (!write_sheet(sheet, i < values.size() ? &values[i] : nullptr, style, out)) break;
    }
  }
  if (!out.flush())
    return xls_fail("cannot write to standard output: " + out.reason());
  return 0;
}

}  // namespace tessel::cli
