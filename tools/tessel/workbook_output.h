// Saving a workbook the way every command writes files: into a new file beside the target,
// renamed over it once complete (platform::OutputFile), so a failure leaves the disk as it was.
#pragma once

#include <string>

#include <tessel/basic_excel.h>

namespace tessel::cli {

// Saves `book` to `target` ("-": standard output). False with `error` set.
bool save_workbook(YExcel::BasicExcel& book, const std::wstring& target, std::string& error);

}  // namespace tessel::cli
