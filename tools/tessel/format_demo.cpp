// The formatted-workbook step of `tessel demo`: a small report with a merged title, a filled
// and bordered header row, date and currency columns and wrapped notes.
#include <cstdio>
#include <string>

#include <tessel/basic_excel.h>
#include <tessel/excel_format.h>

#include "command.h"
#include "demo.h"
#include "format_info.h"
#include "output_checks.h"
#include "workbook_output.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

using namespace ExcelFormat;

// Colour indices of the default BIFF8 palette.
constexpr unsigned kBlack = 8, kWhite = 9, kNavy = 18, kPaleBlue = 44;

// One row of the report. The date is a plain number that the cell's format turns into a date:
// 45292 shows as 2024-01-01. A negative amount is a credit.
struct Order {
  const wchar_t* item;
  const wchar_t* region;
  double date;  // days since 1899-12-30
  double amount;
  const wchar_t* note;
};

int write_formatted_workbook(const std::wstring& folder) {
  YExcel::BasicExcel xls;
  xls.New(1);
  YExcel::BasicExcelWorksheet* sheet = xls.GetWorksheet(0);
  sheet->Rename(L"Orders");
  XLSFormatManager mgr(xls);

  // Font heights are in twentieths of a point, so 320 is 16pt.
  CellFormat title(mgr, ExcelFont().set_height(320).set_weight(FW_BOLD_WEIGHT));
  title.set_alignment(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_CENTRED);
  sheet->Cell(0, 0)->Set(L"Tessel order report");
  sheet->Cell(0, 0)->SetFormat(title);
  sheet->MergeCells(0, 0, 1, 5);

  CellFormat header(mgr, ExcelFont().set_weight(FW_BOLD_WEIGHT).set_color_index(kWhite));
  // With a solid pattern the first colour fills the cell. set_color2 packs two indices, the fill
  // in the low seven bits and 64 above it: 18 + 64 * 128 = 8210.
  header.set_alignment(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_CENTRED)
      .set_borderlines(EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_MEDIUM, kBlack,
                       kBlack, kBlack, kBlack, EXCEL_LS_NO_LINE, COLOR1_PAT_SOLID)
      .set_color2(static_cast<unsigned short>(kNavy | 64 << 7));
  const wchar_t* headings[] = {L"Item", L"Region", L"Ordered", L"Amount", L"Notes"};
  for (int c = 0; c < 5; ++c) {
    sheet->Cell(2, c)->Set(headings[c]);
    sheet->Cell(2, c)->SetFormat(header);
  }

  // Takes its format by value and returns a changed copy, so the four column formats share the
  // same thin black frame yet stay separate; number format and wrapping are added to each
  // afterwards.
  auto bordered = [&](CellFormat f) {
    return f.set_borderlines(EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_THIN, EXCEL_LS_THIN, kBlack,
                             kBlack, kBlack, kBlack, EXCEL_LS_NO_LINE, COLOR1_PAT_NONE);
  };
  CellFormat text = bordered(CellFormat(mgr).set_alignment(EXCEL_HALIGN_LEFT | EXCEL_VALIGN_TOP));
  CellFormat date = bordered(CellFormat(mgr).set_alignment(EXCEL_HALIGN_CENTRED | EXCEL_VALIGN_TOP));
  date.set_format_string(L"yyyy-mm-dd");
  CellFormat money = bordered(CellFormat(mgr).set_alignment(EXCEL_HALIGN_RIGHT | EXCEL_VALIGN_TOP));
  // The part after the semicolon is for negative numbers: -150 shows as ($150.00) in red, 1250 as
  // $1,250.00. The _) leaves the width of a bracket, so that the digits of both line up.
  money.set_format_string(L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)");
  CellFormat note = bordered(CellFormat(mgr).set_alignment(EXCEL_HALIGN_LEFT | EXCEL_VALIGN_TOP));
  note.set_wrapping(true);

  const Order orders[] = {
      {L"Drafting licence", L"North", 45292, 1250.00, L"Renewal for the whole design office"},
      {L"Plotter paper", L"South", 45310, 89.90, L"Urgent"},
      {L"Training", L"East", 45337, 2400.00,
       L"Two days on site, travel costs to be invoiced separately"},
      {L"Credit note", L"West", 45351, -150.00, L"Returned goods"},
  };
  // The title is in row 0 and the headings in row 2, counted from zero, so the four orders take
  // rows 3 to 6 and row ends at 7 for the total.
  int row = 3;
  for (const Order& o : orders) {
    YExcel::BasicExcelCell* cells[5];
    for (int c = 0; c < 5; ++c) cells[c] = sheet->Cell(row, c);
    cells[0]->Set(o.item);
    cells[0]->SetFormat(text);
    cells[1]->Set(o.region);
    cells[1]->SetFormat(text);
    cells[2]->Set(o.date);
    cells[2]->SetFormat(date);
    cells[3]->Set(o.amount);
    cells[3]->SetFormat(money);
    cells[4]->Set(o.note);
    cells[4]->SetFormat(note);
    ++row;
  }
  CellFormat total(mgr, ExcelFont().set_weight(FW_BOLD_WEIGHT));
  total.set_format_string(L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)")
      .set_borderlines(EXCEL_LS_NO_LINE, EXCEL_LS_NO_LINE, EXCEL_LS_DOUBLE, EXCEL_LS_NO_LINE, 0,
                       0, kBlack, 0, EXCEL_LS_NO_LINE, COLOR1_PAT_SOLID)
      .set_color2(static_cast<unsigned short>(kPaleBlue | 64 << 7));
  // The total is stored as a plain number, 3589.90 here, not as a formula, so it does not follow
  // later edits in the workbook.
  double sum = 0;
  for (const Order& o : orders) sum += o.amount;
  sheet->Cell(row, 2)->Set(L"Total");
  sheet->Cell(row, 2)->SetFormat(CellFormat(mgr, ExcelFont().set_weight(FW_BOLD_WEIGHT)));
  sheet->Cell(row, 3)->Set(sum);
  sheet->Cell(row, 3)->SetFormat(total);

  const unsigned short widths[] = {18, 10, 12, 14, 30};  // characters
  // Widths are set in 1/256 of a character: 18 becomes 4608. The product must fit 16 bits, which
  // limits a column to 255 characters.
  for (int c = 0; c < 5; ++c) sheet->SetColWidth(c, static_cast<unsigned short>(widths[c] * 256));

  std::wstring path = platform::path_join(folder, L"formatted.xls");
  std::string shown = platform::to_utf8(path);
  std::string error;
  // The output is checked before anything is written, and the || skips the save when the check
  // fails; whichever step fails has filled error.
  if (!check_output(shown, {}, OutputKind::Workbook, false, error) ||
      !save_workbook(xls, path, error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  demo_output(path);
  std::printf("   wrote %s: a merged title, a filled header row, date and currency columns,\n"
              "   wrapped notes; its formatting records:\n",
              shown.c_str());
  // Prints from the workbook in memory, not from the saved file.
  print_format_info(xls, stdout, "   ");
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_DEMO_STEP(40, "Formatted workbook (fonts, number formats, borders, fills)",
                 tessel::cli::write_formatted_workbook);
