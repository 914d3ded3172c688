// The Tessel side of bench/xls.sh:
//   xls_bench_tool load FILE   load a workbook and read every cell, texts too (prints a checksum)
//   xls_bench_tool save FILE   write the benchmark's 20000 x 50 cells and save them
// A FILE that is a bare "Workbook" stream is read (and, with --stream, written) without the
// compound file, for builds that have none.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"
#include "xls/workbook_io.h"

namespace {

using namespace YExcel;

// What every reader of bench/xls.sh prints, so that no reader is measured doing less than the
// others: the cells that hold a value, how many of them are numbers and their sum, how many are
// texts, and those texts' length in code points and in UTF-8 bytes (which needs every character
// looked at). An 8-bit text holds one character per byte, as the file stores it.
struct Checksum {
  std::size_t cells = 0, numbers = 0, texts = 0, chars = 0, utf8 = 0;
  double sum = 0;

  // Written so that the compiler can take many characters a step: every character is still
  // looked at, as the other readers' len() and encode() look at theirs.
  void add_text(const char* text, std::size_t length) {
    ++texts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t high = 0;  // bytes of U+0080..U+00FF, two bytes each in UTF-8
    for (std::size_t i = 0; i < length; ++i) high += bytes[i] >> 7;
    chars += length;
    utf8 += length + high;
  }
  // UTF-16 code units (one to a wchar_t) or code points: a surrogate pair counts as one
  // character of four bytes, a lone surrogate as a character of three.
  void add_text(const wchar_t* text, std::size_t length) {
    ++texts;
    std::size_t extra = 0, pairs = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<std::uint32_t>(text[i]);
      extra += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    }
    for (std::size_t i = 0; i + 1 < length; ++i) {
      const auto c = static_cast<std::uint32_t>(text[i]), d = static_cast<std::uint32_t>(text[i + 1]);
      pairs += (c - 0xD800 < 0x400) & (d - 0xDC00 < 0x400);
    }
    chars += length - pairs;
    utf8 += length + extra - 2 * pairs;
  }
  void print() const {
    std::printf("cells %zu numbers %zu sum %.17g texts %zu chars %zu utf8 %zu\n", cells, numbers,
                sum, texts, chars, utf8);
  }
};

int load(const char* path) {
  BasicExcel book;
  std::wstring wide = tessel::platform::from_utf8(path);
  if (!book.Load(wide.c_str())) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!WorkbookStreamAccess::Load(book, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "cannot load %s\n", path);
      return 1;
    }
  }
  Checksum sum;
  for (int s = 0; s < book.GetTotalWorkSheets(); ++s) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(s);
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        const BasicExcelCell* cell = sheet.Cell(r, c);
        switch (cell->Type()) {
          case BasicExcelCell::INT:
          case BasicExcelCell::DOUBLE:
            ++sum.cells;
            ++sum.numbers;
            sum.sum += cell->GetDouble();
            break;
          case BasicExcelCell::STRING:
            ++sum.cells;
            sum.add_text(cell->GetString(), cell->GetStringLength());
            break;
          case BasicExcelCell::WSTRING:
            ++sum.cells;
            sum.add_text(cell->GetWString(), cell->GetStringLength());
            break;
          default: break;
        }
      }
  }
  sum.print();
  return 0;
}

int save(const char* path, bool stream) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  char text[32] = "text ";
  for (int r = 0; r < 20000; ++r)
    for (int c = 0; c < 50; ++c) {
      BasicExcelCell* cell = sheet->Cell(r, c);
      switch (c % 5) {
        case 0: {
          // "text N", as the peers write it.
          char* end = std::to_chars(text + 5, text + sizeof text - 1, (r * 50 + c) % 5000).ptr;
          *end = '\0';
          cell->SetString(text);
          break;
        }
        case 1: cell->SetInteger(r * 50 + c); break;
        default: cell->SetDouble((r * 50 + c) / 7.0); break;
      }
    }
  if (!stream) {
    std::wstring wide = tessel::platform::from_utf8(path);
    if (!book.SaveAs(wide.c_str())) {
      std::fprintf(stderr, "cannot save %s\n", path);
      return 1;
    }
    return 0;
  }
  std::vector<std::uint8_t> out;
  if (!WorkbookStreamAccess::Save(book, out)) return 1;
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return f ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "load") == 0) return load(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "save") == 0)
    return save(argv[2], argc > 3 && std::strcmp(argv[3], "--stream") == 0);
  std::fprintf(stderr, "usage: xls_bench_tool load FILE | save FILE [--stream]\n");
  return 2;
}
