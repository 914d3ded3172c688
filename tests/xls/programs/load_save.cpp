// xls_load_save FILE: loads FILE, prints its first cell, sets that cell to 99, then tries Save
// and SaveAs onto FILE itself and prints how each ended ("ok" or the file error's text).
// Exit status 0 once the workbook loaded, 1 when it did not, 2 for bad arguments.
#include <cstdio>

#include "tessel/basic_excel.h"

namespace {

void report(const char* step, bool ok, const YExcel::BasicExcel& book) {
  std::printf("%s: %s\n", step, ok ? "ok" : YExcel::BasicExcel::FileErrorText(book.GetFileError()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xls_load_save FILE\n");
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
  report("save", book.Save(), book);
  report("save as", book.SaveAs(argv[1]), book);
  return 0;
}
