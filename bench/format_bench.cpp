// Cell formatting: one format on many cells (a single XF search, then the cached index), and
// many distinct formats (a linear search of the XF records per new format).
#include <benchmark/benchmark.h>

#include <string>

#include <tessel/basic_excel.h>
#include <tessel/excel_format.h>

namespace {

using namespace ExcelFormat;

constexpr int kRows = 1000, kColumns = 100;  // 100,000 cells

// One bordered currency format given to every cell of a 1000 x 100 grid.
void BM_OneFormatOnManyCells(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    YExcel::BasicExcel xls;
    xls.New(1);
    YExcel::BasicExcelWorksheet* sheet = xls.GetWorksheet(0);
    sheet->Cell(kRows - 1, kColumns - 1);  // grow the grid outside the timing
    XLSFormatManager mgr(xls);
    CellFormat money(mgr);
    money.set_format_string(L"\"$\"#,##0.00")
        .set_borderlines(EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_THIN, 8, 8);
    state.ResumeTiming();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        if (!cached) money.flush();  // what every cell would cost without the cache
        sheet->Cell(r, c)->SetFormat(money);
      }
    benchmark::DoNotOptimize(xls.workbook_.XFs_.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_OneFormatOnManyCells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// N formats that differ in their rotation and fill colours: each new one searches all XF
// records before it, so the cost per format grows with N.
void BM_DistinctFormats(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    YExcel::BasicExcel xls;
    xls.New(1);
    XLSFormatManager mgr(xls);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      CellFormat fmt(mgr);
      fmt.set_rotation(static_cast<char>(i % 91))
          .set_color2(static_cast<unsigned short>((i / 91) | 64 << 7));
      benchmark::DoNotOptimize(fmt.get_xf_idx());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DistinctFormats)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// N distinct fonts: the same linear search, each comparison converting a record's name.
void BM_DistinctFonts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    YExcel::BasicExcel xls;
    xls.New(1);
    XLSFormatManager mgr(xls);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i)
      benchmark::DoNotOptimize(mgr.get_font_idx(ExcelFont().set_height(100 + i)));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DistinctFonts)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
