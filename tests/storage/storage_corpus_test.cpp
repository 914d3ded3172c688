// Compound files written by Excel, LibreOffice and generator libraries (tests/data/xls-corpus):
// their workbook stream reads as olefile reads it, and a save that rewrites it keeps every
// other element as it was. (The corpus's damaged files are read in storage_malformed_test.cpp.)
#include <fstream>

#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using tessel_test::scratch_dir;

const fs::path kCorpus = fs::path(TESSEL_TEST_DATA) / "xls-corpus";

std::vector<fs::path> corpus_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".xls") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(StorageCorpus, WorkbookStreamAsOlefileReadsIt) {
  const auto files = corpus_files(kCorpus);
  ASSERT_GE(files.size(), 30u);
  const auto dir = scratch_dir("corpus");
  for (const auto& original : files) {
    SCOPED_TRACE(original.filename().string());
    // The workbook opens its file for writing; work on a copy.
    const fs::path file = dir / original.filename();
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    std::string workbook;
    {
      Ref<IStorage> root;
      ASSERT_EQ(S_OK, open_file(file, root));
      ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", workbook));
      ASSERT_GT(workbook.size(), 0u);
      const fs::path bytes = dir / (original.stem().string() + ".Workbook.bin");
      tessel_test::write_bytes(bytes, workbook);
      expect_olefile_stream(original, "Workbook", bytes, original.filename().string());

      // Save it back as the workbook does: the same stream, rewritten whole.
      Ref<IStream> s;
      ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
      ULONG written = 0;
      ASSERT_EQ(S_OK, s->Write(workbook.data(), static_cast<ULONG>(workbook.size()), &written));
      ASSERT_EQ(S_OK, s->Commit(STGC_DEFAULT));
    }
    expect_olefile_same(original, file, "the re-saved " + original.filename().string());
  }
}

}  // namespace
}  // namespace storage_test
