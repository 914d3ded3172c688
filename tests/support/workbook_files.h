// Workbook files for the peers and from the corpus, shared by the workbook suites.
#pragma once

#include <filesystem>

#include <tessel/basic_excel.h>

namespace tessel_test {

// SaveAs to `path`, then Close; false when the save failed.
[[nodiscard]] bool save_for_peer(YExcel::BasicExcel& book, const std::filesystem::path& path);

// Loads a corpus file through Load, on a copy: Load opens for writing and locks the file, and
// the corpus must stay as it is. The workbook is closed again; its sheets stay loaded.
[[nodiscard]] bool load_corpus_file(YExcel::BasicExcel& book, const std::filesystem::path& path);

}  // namespace tessel_test
