// Workbook files for the peers.
#include "peer_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/storage.h"
#include "support/peer.h"
#include "xls/workbook_io.h"

namespace format_test {

bool compound_file_ready() {
  static const bool ready = [] {
    auto path = std::filesystem::path(TESSEL_BINARY_DIR) / "test-tmp" / "format-probe.cfb";
    std::filesystem::create_directories(path.parent_path());
    std::u16string name = path.u16string();
    IStorage* storage = nullptr;
    HRESULT hr = StgCreateDocfile(reinterpret_cast<const OLECHAR*>(name.c_str()),
                                  STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                  &storage);
    if (FAILED(hr) || storage == nullptr) return false;
    storage->Release();
    return true;
  }();
  return ready;
}

bool save_for_peer(YExcel::BasicExcel& book, const std::filesystem::path& path) {
  if (compound_file_ready()) {
    bool ok = book.SaveAs(path.wstring().c_str());
    book.Close();
    return ok;
  }
  std::vector<std::uint8_t> stream;
  if (!YExcel::WorkbookStreamAccess::Save(book, stream)) return false;
  tessel_test::write_bytes(path, std::string(stream.begin(), stream.end()));
  return true;
}

bool load_corpus_file(YExcel::BasicExcel& book, const std::filesystem::path& path) {
  auto dir = tessel_test::scratch_dir("corpus");
  if (compound_file_ready()) {
    // Load opens for writing: work on a copy, so that the corpus stays as it is.
    auto copy = dir / path.filename();
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    bool ok = book.Load(copy.wstring().c_str());
    book.Close();
    return ok;
  }
  auto out = dir / "Workbook.bin";
  auto r = tessel_test::run_peer(std::string(tessel_test::python()) +
                                 " -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]);"
                                 " open(sys.argv[2],'wb').write(f.openstream('Workbook').read())\" " +
                                 tessel_test::shell_quote(path.string()) + " " +
                                 tessel_test::shell_quote(out.string()));
  if (!r.ran || r.exit_code != 0) return false;
  std::string bytes = tessel_test::read_bytes(out);
  return YExcel::WorkbookStreamAccess::Load(
      book, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string python_script(const char* script) {
  return std::string(tessel_test::python()) + " " +
         tessel_test::shell_quote(std::string(TESSEL_SOURCE_DIR) + "/tests/xls_format/" + script);
}

}  // namespace format_test
