// The CSV reader of `tessel xls from-csv`: the same fields whichever way the text is cut into
// the pieces it is read in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/tessel/csv_fields.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fields as rows of columns; a field out of order shows as "<row,column>".
struct Collect {
  Rows rows;
  // Takes one field from the reader. Rows that were passed over appear as empty vectors, which no
  // expected result contains. A column that isn't the next one is replaced by its position: column
  // 2 arriving in row 0 after a single field is stored as "<0,2>", so the comparison fails and
  // shows where.
  void operator()(std::size_t row, std::size_t column, std::string& text) {
    if (row >= rows.size()) rows.resize(row + 1);
    std::vector<std::string>& r = rows[row];
    r.push_back(column == r.size() ? text : "<" + std::to_string(row) + "," + std::to_string(column) + ">");
  }
};

// Feeds the text in pieces that end at the given offsets, which must ascend and stay within the
// text. The rest follows as a last piece, empty if the last cut is at the end. Finish must come
// after it, since a last field without a line end is complete only then.
Rows Parse(const std::string& text, const std::vector<std::size_t>& cuts, char separator = ',') {
  Collect collect;
  tessel::cli::CsvFields csv(separator, [&](std::size_t r, std::size_t c, std::string& f) {
    collect(r, c, f);
  });
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    csv.Feed(text.data() + at, cut - at);
    at = cut;
  }
  csv.Feed(text.data() + at, text.size() - at);
  csv.Finish();
  return collect.rows;
}

struct Case {
  const char* name;
  std::string text;
  Rows rows;
  char separator = ',';
};

TEST(CsvFields, EveryCutGivesTheFieldsOfTheWholeText) {
  const Case cases[] = {
      {"plain", "a,b\nc", {{"a", "b"}, {"c"}}},
      {"CR LF and lone CR", "a\r\nb\rc\r\n", {{"a"}, {"b"}, {"c"}}},
      {"CR CR LF is an empty line", "a\r\r\nb", {{"a"}, {""}, {"b"}}},
      {"quotes", "\"x\"\"y\",\"\"\"\"\r\n\"\"", {{"x\"y", "\""}, {""}}},
      {"separator and line ends inside quotes", "\"a,b\r\nc\",d\n", {{"a,b\r\nc", "d"}}},
      {"text after a closing quote", "\"ab\"cd,\"e\"\"\n", {{"abcd", "e\"\n"}}},
      {"unclosed quote runs to the end", "\"ab\ncd", {{"ab\ncd"}}},
      {"quote closing at the very end", "a,\"b\"", {{"a", "b"}}},
      {"empty fields and lines", ",\n\n,,\n", {{"", ""}, {""}, {"", "", ""}}},
      {"byte-order mark dropped", "\xEF\xBB\xBF" "a,b", {{"a", "b"}}},
      {"byte-order mark only at the start", "a\n\xEF\xBB\xBF" "b", {{"a"}, {"\xEF\xBB\xBF" "b"}}},
      {"part of a byte-order mark is text", "\xEF\xBB", {{"\xEF\xBB"}}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"nothing", "", {}},
      {"one line end", "\n", {{""}}},
      {"another separator", "a;b,c\n\"d;e\";f", {{"a", "b,c"}, {"d;e", "f"}}, ';'},
      {"tab", "a\tb\n", {{"a", "b"}}, '\t'},
      {"UTF-8 passes as bytes", "\xC3\x98 40,\xE4\xB8\x80\n", {{"\xC3\x98 40", "\xE4\xB8\x80"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rows, Parse(c.text, {}, c.separator));
    // Cuts at 0 and at the full length are included, so an empty piece is also fed before and
    // after the text.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
      EXPECT_EQ(c.rows, Parse(c.text, {cut}, c.separator)) << "cut at " << cut;
    std::vector<std::size_t> bytes;
    // Cuts at 1 to size - 1, with the rest fed by Parse, make each piece one byte long. This
    // splits CR LF pairs, doubled quotes and the byte-order mark at every point in a single run.
    for (std::size_t i = 1; i < c.text.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(c.rows, Parse(c.text, bytes, c.separator)) << "a byte at a time";
  }
}

}  // namespace
