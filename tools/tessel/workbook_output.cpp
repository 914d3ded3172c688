// Workbooks saved beside their target and renamed into place.
#include "workbook_output.h"

#include "platform/output_file.h"
#include "platform/text.h"

namespace tessel::cli {

bool save_workbook(YExcel::BasicExcel& book, const std::wstring& target, std::string& error) {
  platform::OutputFile output;
  std::wstring path;
  if (!output.open_path(target, path, error)) return false;
  // SaveAs reports no reason of its own; the device's shows when the file is put on the disk.
  if (!book.SaveAs(path.c_str())) {
    book.Close();
    error = "cannot write '" + (target == L"-" ? std::string("standard output")
                                               : platform::to_utf8(target)) +
            "': the workbook could not be saved";
    return false;
  }
  book.Close();
  return output.commit(error);
}

}  // namespace tessel::cli
