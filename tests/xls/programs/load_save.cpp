// xls_load_save [--grow ROWS] FILE: loads FILE, prints its first cell, sets that cell to 99
// (and with --grow fills ROWS more rows of 50 numbers), then tries Save and SaveAs onto FILE
// itself and prints how each ended ("ok" or the file error's text).
// Exit status 0 once the workbook loaded, 1 when it did not, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tessel/basic_excel.h"

namespace {

void report(const char* step, bool ok, const YExcel::BasicExcel& book) {
  std::printf("%s: %s\n", step, ok ? "ok" : YExcel::BasicExcel::FileErrorText(book.GetFileError()));
}

}  // namespace

int main(int argc, char** argv) {
  int grow = 0;
  if (argc == 4 && std::strcmp(argv[1], "--grow") == 0) {
    grow = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || grow < 0) {
    std::fprintf(stderr, "usage: xls_load_save [--grow ROWS] FILE\n");
    return 2;
  }
  YExcel::BasicExcel book;
  const bool loaded = book.Load(argv[1]);
  report("load", loaded, book);
  if (!loaded) return 1;
  YExcel::BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  if (sheet == nullptr) {
    std::printf("no first sheet\n");
    return 1;
  }
  std::printf("A1: %d\n", sheet->Cell(0, 0)->GetInteger());
  sheet->Cell(0, 0)->SetInteger(99);
  for (int r = 1; r <= grow; ++r)
    for (int c = 0; c < 50; ++c) sheet->Cell(r, c)->SetDouble(r * 50 + c + 0.5);
  report("save", book.Save(), book);
  report("save as", book.SaveAs(argv[1]), book);
  return 0;
}
