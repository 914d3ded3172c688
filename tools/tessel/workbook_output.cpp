// Workbooks saved beside their target and renamed into place.
#include "workbook_output.h"

#include "platform/fs.h"
#include "platform/output_file.h"
#include "text_io.h"

namespace tessel::cli {
namespace {

bool save_as(YExcel::BasicExcel& book, const std::wstring& path, const std::wstring& target,
             std::string& error) {
  const bool saved = book.SaveAs(path.c_str());
  const YExcel::FileError why = book.GetFileError();
  book.Close();
  if (saved) return true;
  error = "cannot write '" + (target == L"-" ? std::string("standard output") : shown_path(target)) +
          "': " + YExcel::BasicExcel::FileErrorText(why);
  return false;
}

}  // namespace

bool save_workbook(YExcel::BasicExcel& book, const std::wstring& target, std::string& error) {
  if (target != L"-") {
    // Links resolved, so that a link keeps pointing at the new file.
    const std::wstring resolved = platform::resolve_links(target);
    switch (platform::path_kind(resolved)) {
      case platform::PathKind::Folder:
        error = "'" + shown_path(target) + "' is a folder";
        return false;
      case platform::PathKind::File:
      case platform::PathKind::Missing:
        // SaveAs writes the new file beside the target and puts it in place once on the disk.
        return save_as(book, resolved, target, error);
      case platform::PathKind::Other: break;
    }
  }
  // Standard output, a device or a pipe: saved into a staging file, then copied in place.
  platform::OutputFile output;
  std::wstring path;
  if (!output.open_path(target, path, error)) return false;
  if (!save_as(book, path, target, error)) return false;
  return output.commit(error);
}

}  // namespace tessel::cli
