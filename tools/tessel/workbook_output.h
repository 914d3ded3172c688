// Saving a workbook the way every command writes files: into a new file beside the target,
// renamed over it once complete, so a failure leaves the disk as it was. SaveAs does that
// itself for a file; a device, a pipe or standard output is staged and written in place
// (platform::OutputFile).
#pragma once

#include <string>

#include <tessel/basic_excel.h>

namespace tessel::cli {

// Saves `book` to `target` ("-": standard output). False with `error` set.
bool save_workbook(YExcel::BasicExcel& book, const std::wstring& target, std::string& error);

}  // namespace tessel::cli
