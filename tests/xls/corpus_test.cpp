// The corpus of workbooks made by Excel, LibreOffice and others: every file loads with the
// sheet names and cell values that xlrd reads (expected/*.json, compared by compare_corpus.py),
// and keeps them through a save and a second load. The malformed files fail or load leniently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"
#include "support/peer.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;
namespace fs = std::filesystem;

namespace {

fs::path corpus() { return fs::path(TESSEL_TEST_DATA) / "xls-corpus"; }

void json_text(std::ostream& os, const std::u16string& units) {
  os << '"';
  char buf[8];
  for (char16_t u : units) {
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      os << static_cast<char>(u);
    } else {
      // A char16_t is at most 0xFFFF, so this is four hex digits: with the backslash, the u and
      // the terminating NUL, 7 of the 8 bytes in buf.
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      os << buf;
    }
  }
  os << '"';
}

// Widens each byte to the code unit of the same value. The cast to unsigned char matters: where
// char is signed, byte 0xE9 would otherwise sign-extend to 0xFFE9 instead of U+00E9. The text must
// not be null and ends at its first NUL.
std::u16string latin1(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// The loaded cells in the shape compare_corpus.py reads.
std::string dump(BasicExcel& book) {
  std::ostringstream os;
  // Seventeen significant digits identify a double exactly. With the stream's default of six,
  // different numbers could print alike, and both the comparison with xlrd and the one after the
  // save would miss the change.
  os.precision(17);
  os << "{\"sheets\": [";
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    if (i) os << ",\n";
    os << "{\"name\": ";
    // A null 8-bit name means that the sheet's name is held as wide text, so it is taken from the
    // other getter.
    if (const char* n = book.GetAnsiSheetName(i))
      json_text(os, latin1(n));
    else
      json_text(os, tessel::platform::to_utf16(book.GetUnicodeSheetName(i)));
    os << ", \"cells\": [";
    const BasicExcelWorksheet& s = *book.GetWorksheet(i);
    bool first = true;
    for (int r = 0; r < s.GetTotalRows(); ++r)
      for (int c = 0; c < s.GetTotalCols(); ++c) {
        const BasicExcelCell* cell = s.Cell(r, c);
        // The value is built in a stream of its own, so that a cell skipped below leaves no
        // half-written entry or stray comma in os. Precision belongs to each stream and has to be
        // set again here.
        std::ostringstream v;
        v.precision(17);
        double d = 0;
        switch (cell->Type()) {
          case BasicExcelCell::INT: v << "\"int\", " << cell->GetInteger(); break;
          case BasicExcelCell::DOUBLE: v << "\"number\", " << cell->GetDouble(); break;
          case BasicExcelCell::STRING: v << "\"text\", "; json_text(v, latin1(cell->GetString())); break;
          case BasicExcelCell::WSTRING:
            v << "\"text\", ";
            json_text(v, tessel::platform::to_utf16(cell->GetWString()));
            break;
          case BasicExcelCell::FORMULA:
            // A formula cell whose cached result converts to a number is dumped as "fnumber", any
            // other as "ftext" with its wide text. The script needs the two kinds apart from plain
            // values, since it accepts a formula where xlrd reports a blank or an error.
            if (cell->Get(d)) {
              v << "\"fnumber\", " << d;
            } else {
              v << "\"ftext\", ";
              json_text(v, tessel::platform::to_utf16(cell->GetWString()));
            }
            break;
          // Undefined cells are left out of the dump. Inside the switch, continue goes on with the
          // next column of the loop, so neither the separator nor the first flag is touched.
          default: continue;
        }
        os << (first ? "" : ",\n ") << "[" << r << ", " << c << ", " << v.str() << "]";
        first = false;
      }
    os << "]}";
  }
  os << "]}\n";
  return os.str();
}

// The body of the comparison script; sys and path come from the two lines that the test puts in
// front of it. It walks the expected cells first, then looks for loaded cells that xlrd did not
// list. Numbers may differ by a relative 1e-15, because the expected values went through decimal
// text too. Problems make it print up to 40 lines and exit with 1, which is how the test learns of
// them.
const char* kCompare = R"PY(
import json, math
got = json.load(open(path, encoding='utf-8'))
want = json.load(open(sys.argv[2], encoding='utf-8'))
problems = []
gs, ws = got['sheets'], want['sheets']
if [s['name'] for s in gs] != [s['name'] for s in ws]:
    problems.append('sheet names %r != %r' % ([s['name'] for s in gs], [s['name'] for s in ws]))
for g, w in zip(gs, ws):
    cells = {(r, c): (k, v) for r, c, k, v in g['cells']}
    seen = set()
    for r, c, kind, value in w['cells']:
        have = cells.get((r, c))
        seen.add((r, c))
        where = '%s!(%d,%d)' % (w['name'], r, c)
        if kind == 'blank' or kind == 'error':
            if have is not None and have[0] not in ('fnumber', 'ftext'):
                problems.append('%s: %s expected, got %r' % (where, kind, have))
        elif kind == 'text' and value == '':
            # An empty text makes an undefined cell.
            if have is not None and have[1] != '':
                problems.append('%s: empty text, got %r' % (where, have))
        elif kind == 'text':
            if have is None or have[0] not in ('text', 'ftext') or have[1] != value:
                problems.append('%s: text %r, got %r' % (where, value, have))
        elif kind == 'number':
            if have is None or have[0] not in ('int', 'number', 'fnumber') or not math.isclose(have[1], value, rel_tol=1e-15, abs_tol=1e-300):
                problems.append('%s: number %r, got %r' % (where, value, have))
        elif kind == 'boolean':
            # BOOLERR cells load as integers; a formula's Boolean result is not numeric.
            if have is None or not ((have[0] == 'int' and have[1] == int(value)) or have[0] == 'ftext'):
                problems.append('%s: boolean %r, got %r' % (where, value, have))
    for (r, c), have in cells.items():
        if (r, c) not in seen and have[0] not in ('ftext',) and not (have[0] == 'text' and have[1] == ''):
            problems.append('%s!(%d,%d): unexpected %r' % (w['name'], r, c, have))
if problems:
    print('\n'.join(problems[:40]))
    sys.exit(1)
)PY";

// The parameter is a file name without its extension; it names both the workbook and its expected
// JSON file.
class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, LoadsAsXlrdReadsItAndKeepsItThroughASave) {
  const std::string stem = GetParam();
  BasicExcel book;
  ASSERT_TRUE(load_corpus_file(book, corpus() / (stem + ".xls"))) << stem;
  const std::string first = dump(book);

  auto dir = tessel_test::scratch_dir("dump");
  auto got = dir / (stem + ".json");
  // The scratch folder has the same name for each workbook, so the dump carries the stem to keep
  // the cases apart. The script beside it is the same text each time.
  tessel_test::write_bytes(got, first);
  auto script = dir / "compare.py";
  tessel_test::write_bytes(script, std::string("import sys\npath = sys.argv[1]\n") + kCompare);
  tessel_test::expect_peer_ok(
      std::string(tessel_test::python()) + " " + tessel_test::shell_quote(tessel_test::host_path(script)) +
          " " + tessel_test::shell_quote(tessel_test::host_path(got)) + " " +
          tessel_test::shell_quote(tessel_test::host_path(corpus() / "expected" / (stem + ".json"))),
      stem + " reads as xlrd reads it");

  // The second dump must equal the first as a string, so this check is stricter than the script's:
  // sheet names, cell kinds and all 17 digits have to survive, and an integer that came back as a
  // double would fail.
  BasicExcel again;
  ASSERT_TRUE(load_stream(again, stream_of(book))) << stem;
  EXPECT_EQ(first, dump(again)) << stem;
}

// Directory order is unspecified, so the stems are sorted to give the cases a stable order. The
// iterator does not descend into subfolders, which keeps the malformed files out of this list.
std::vector<std::string> corpus_files() {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(corpus()))
    if (e.path().extension() == ".xls") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpus_files()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a case
                           // name, so "style-only-cells" becomes "style_only_cells". Two stems
                           // that differ only in replaced characters would get the same name,
                           // which GoogleTest refuses.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(MalformedCorpus, FailsOrLoadsLenientlyWithoutCrashing) {
  for (auto& e : fs::directory_iterator(corpus() / "malformed")) {
    BasicExcel book;
    const bool loaded = load_corpus_file(book, e.path());
    if (loaded) {
      // Whatever loaded can be written and read again.
      BasicExcel again;
      EXPECT_TRUE(load_stream(again, stream_of(book))) << e.path();
      EXPECT_EQ(book.GetTotalWorkSheets(), again.GetTotalWorkSheets());
    } else {
      // A failed load must leave a workbook without sheets, not the part that was read before the
      // error.
      EXPECT_EQ(0, book.GetTotalWorkSheets()) << e.path();
    }
  }
}

}  // namespace

namespace {

// Every cell xlrd sees in the original, blanks that carry only a style included, comes back
// from a load and save with the same XF index; the grid the API reports stays the data's.
const char* kSameFormats = R"PY(
import os, xlrd
orig = os.path.join(os.path.dirname(path), 'orig_' + os.path.basename(path))
a = xlrd.open_workbook(orig, formatting_info=True)
b = xlrd.open_workbook(path, formatting_info=True)
problems = []
for sa, sb in zip(a.sheets(), b.sheets()):
    for r in range(sa.nrows):
        for c in range(sa.row_len(r)):
            if sa.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
                continue
            want = sa.cell_xf_index(r, c)
            have = sb.cell_xf_index(r, c) if r < sb.nrows and c < sb.row_len(r) else None
            if have != want:
                problems.append('%s!(%d,%d): XF %r, got %r' % (sa.name, r, c, want, have))
if problems:
    print('%d cells lost their XF' % len(problems))
    print('\n'.join(problems[:20]))
    sys.exit(1)
)PY";

TEST(CorpusFormats, StyleOnlyCellsKeepTheirXFThroughASave) {
  for (const char* stem : {"Formate", "xf_class", "style-only-cells", "blanks", "types"}) {
    BasicExcel book;
    const fs::path file = corpus() / (std::string(stem) + ".xls");
    ASSERT_TRUE(load_corpus_file(book, file)) << stem;
    // Row and column counts of each sheet before the save. Cells that carry only a style must come
    // back without widening this grid, which the second load checks at the end.
    std::vector<std::pair<int, int>> grid;
    for (int i = 0; i < book.GetTotalWorkSheets(); ++i)
      grid.emplace_back(book.GetWorksheet(i)->GetTotalRows(), book.GetWorksheet(i)->GetTotalCols());

    // One folder a file: under Wine the peer runs after the suite, when all of them exist.
    auto dir = tessel_test::scratch_dir(std::string("formats-") + stem);
    // The script receives just the path of the saved file and finds the original beside it by the
    // "orig_" prefix, so both names have to share the folder and the stem.
    fs::copy_file(file, dir / (std::string("orig_") + stem + ".xls"),
                  fs::copy_options::overwrite_existing);
    const fs::path saved = dir / (std::string(stem) + ".xls");
    ASSERT_TRUE(save_for_peer(book, saved)) << stem;
    expect_python(kSameFormats, saved, std::string(stem) + ": XF indices kept");

    BasicExcel again;
    ASSERT_TRUE(load_stream(again, stream_of(book))) << stem;
    for (int i = 0; i < again.GetTotalWorkSheets(); ++i)
      EXPECT_EQ(grid[i], std::make_pair(again.GetWorksheet(i)->GetTotalRows(),
                                        again.GetWorksheet(i)->GetTotalCols()))
          << stem << " sheet " << i;
  }
}

}  // namespace
