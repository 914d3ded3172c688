// The Tessel side of bench/xls.sh:
//   xls_bench_tool load FILE   load a workbook and read every cell (prints a checksum)
//   xls_bench_tool save FILE   write the benchmark's 20000 x 50 cells and save them
// A FILE that is a bare "Workbook" stream is read (and, with --stream, written) without the
// compound file, for builds that have none.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <charconv>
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
  double sum = 0;
  std::size_t texts = 0, cells = 0;
  for (int s = 0; s < book.GetTotalWorkSheets(); ++s) {
    const BasicExcelWorksheet& sheet = *book.GetWorksheet(s);
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        const BasicExcelCell* cell = sheet.Cell(r, c);
        ++cells;
        switch (cell->Type()) {
          case BasicExcelCell::INT:
          case BasicExcelCell::DOUBLE: sum += cell->GetDouble(); break;
          case BasicExcelCell::STRING: texts += cell->GetStringLength(); break;
          case BasicExcelCell::WSTRING: texts += cell->GetStringLength(); break;
          default: break;
        }
      }
  }
  std::printf("cells %zu sum %.6f text chars %zu\n", cells, sum, texts);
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
