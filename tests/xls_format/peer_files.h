// Workbook files for the peers: a compound file where this build has one, else the bare
// "Workbook" stream, which xlrd and LibreOffice read as well.
#pragma once

#include <filesystem>
#include <string>

#include <tessel/basic_excel.h>

namespace format_test {

// Whether Load and SaveAs reach a working compound file in this build.
bool compound_file_ready();

// Writes the workbook to `path` (SaveAs, or the bare stream); false on failure.
bool save_for_peer(YExcel::BasicExcel& book, const std::filesystem::path& path);

// Loads a corpus file (Load on a copy, or the stream olefile extracts where there is no
// compound file yet; the latter is Linux-only, where peers run at once).
bool load_corpus_file(YExcel::BasicExcel& book, const std::filesystem::path& path);

// "/usr/bin/python3 'tests/xls_format/<script>'"
std::string python_script(const char* script);

}  // namespace format_test
