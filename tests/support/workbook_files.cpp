// Workbook files for the peers and from the corpus.
#include "support/workbook_files.h"

#include "support/peer.h"

namespace tessel_test {

// Saves or loads a workbook and closes it either way, returning the result taken before the close.
bool save_for_peer(YExcel::BasicExcel& book, const std::filesystem::path& path) {
  const bool ok = book.SaveAs(path.wstring().c_str());
  book.Close();
  return ok;
}

bool load_corpus_file(YExcel::BasicExcel& book, const std::filesystem::path& path) {
  // Each call empties this folder, so a second load in the same test deletes the first copy.
  auto copy = scratch_dir("corpus") / path.filename();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  const bool ok = book.Load(copy.wstring().c_str());
  book.Close();
  return ok;
}

}  // namespace tessel_test
