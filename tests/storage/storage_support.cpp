// Peer checks for compound files: olefile (strict) and gsf read back what a test expects.
#include "storage/storage_support.h"

#include <fstream>

namespace storage_test {
namespace {

// The script is looked up in the source tree, so TESSEL_SOURCE_DIR must be defined by the build,
// and its path goes through host_path because a command line outside the test uses it.
std::string checker() {
  return tessel_test::host_path(std::filesystem::path(TESSEL_SOURCE_DIR) / "tests" / "storage" /
                                "olefile_check.py");
}

// Entry i goes to streami.bin, and the manifest gets one line per stream: its path, a tab, the
// host path of its bytes. expect_peers_read rebuilds the same file names from the index, so the
// naming has to change in both places.
std::filesystem::path write_manifest(const std::filesystem::path& file,
                                     const std::vector<ExpectedStream>& expected,
                                     const std::filesystem::path& scratch) {
  // For book.xls this gives book.xls.expected. Files of the same name that share one scratch
  // folder would overwrite each other's expected bytes.
  const std::filesystem::path dir =
      (scratch.empty() ? file.parent_path() : scratch) / (file.filename().string() + ".expected");
  std::filesystem::create_directories(dir);
  const std::filesystem::path manifest = dir / "manifest.txt";
  std::ofstream out(manifest, std::ios::binary);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::filesystem::path bytes = dir / ("stream" + std::to_string(i) + ".bin");
    tessel_test::write_bytes(bytes, expected[i].bytes);
    out << expected[i].path << '\t' << tessel_test::host_path(bytes) << '\n';
  }
  return manifest;
}

}  // namespace

void write_tree(IStorage* root, const std::vector<ExpectedStream>& streams) {
  for (const auto& s : streams) {
    // Holds every storage on the path open, since `at` is only a borrowed pointer. The references
    // go at the end of each round, so the next stream can open the same storages again.
    std::vector<Ref<IStorage>> chain;
    IStorage* at = root;
    std::string path = s.path;
    // "_VBA_PROJECT_CUR/VBA/dir" opens two storages and leaves "dir" as the stream name; a path
    // without a slash stays in the root.
    for (std::size_t slash; (slash = path.find('/')) != std::string::npos; path.erase(0, slash + 1)) {
      Ref<IStorage> sub;
      const OleString name = ole(path.substr(0, slash));
      // Opening comes first because kCreateMode replaces an existing storage, which would drop the
      // streams written there for earlier entries.
      if (FAILED(at->OpenStorage(name.c_str(), nullptr, kWriteMode, nullptr, 0, sub.out()))) {
        ASSERT_EQ(S_OK, at->CreateStorage(name.c_str(), kCreateMode, 0, 0, sub.out()));
      }
      at = sub.get();
      chain.push_back(std::move(sub));
    }
    ASSERT_EQ(S_OK, write_stream(at, path, s.bytes)) << s.path;
  }
}

// Looks only at the listed streams, so an extra element goes unnoticed here; the exact list is
// checked by expect_peers_read.
void expect_tree(IStorage* root, const std::vector<ExpectedStream>& streams) {
  for (const auto& s : streams) {
    std::vector<Ref<IStorage>> chain;
    IStorage* at = root;
    std::string path = s.path;
    for (std::size_t slash; (slash = path.find('/')) != std::string::npos; path.erase(0, slash + 1)) {
      Ref<IStorage> sub;
      ASSERT_EQ(S_OK, at->OpenStorage(ole(path.substr(0, slash)).c_str(), nullptr, kReadMode, nullptr,
                                      0, sub.out()))
          << s.path;
      at = sub.get();
      chain.push_back(std::move(sub));
    }
    std::string back;
    ASSERT_EQ(S_OK, read_stream(at, path, back)) << s.path;
    // Compared as a bool so that a mismatch prints sizes and not the binary content, and the
    // remaining streams are still checked.
    EXPECT_TRUE(back == s.bytes) << s.path << ": " << back.size() << " bytes, expected " << s.bytes.size();
  }
}

void expect_peers_read(const std::filesystem::path& file, const std::vector<ExpectedStream>& expected,
                       const std::string& what, const std::filesystem::path& scratch) {
  using tessel_test::shell_quote;
  const std::filesystem::path manifest = write_manifest(file, expected, scratch);
  const std::string host = shell_quote(tessel_test::host_path(file));
  tessel_test::expect_peer_ok(std::string(tessel_test::python()) + " " + shell_quote(checker()) +
                                  " " + host + " " + shell_quote(tessel_test::host_path(manifest)),
                              "olefile reads " + what);
  tessel_test::expect_peer_ok("gsf list " + host + " >/dev/null", "gsf lists " + what);
  const std::filesystem::path dir = manifest.parent_path();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string bytes =
        shell_quote(tessel_test::host_path(dir / ("stream" + std::to_string(i) + ".bin")));
    // The pipeline's status is that of cmp, which fails on a differing byte and on a differing
    // length.
    tessel_test::expect_peer_ok("gsf cat " + host + " " + shell_quote(expected[i].path) +
                                    " | cmp - " + bytes,
                                "gsf cat " + expected[i].path + " of " + what);
  }
}

void expect_olefile_stream(const std::filesystem::path& file, const std::string& stream,
                           const std::filesystem::path& bytes_file, const std::string& what) {
  using tessel_test::shell_quote;
  const std::filesystem::path manifest = bytes_file.string() + ".manifest";
  {
    // The inner block closes the manifest, so its line is on disk before the checker is started.
    std::ofstream out(manifest, std::ios::binary);
    out << stream << '\t' << tessel_test::host_path(bytes_file) << '\n';
  }
  tessel_test::expect_peer_ok(std::string(tessel_test::python()) + " " + shell_quote(checker()) +
                                  " " + shell_quote(tessel_test::host_path(file)) + " " +
                                  shell_quote(tessel_test::host_path(manifest)) + " --only",
                              "olefile agrees on " + what);
}

void expect_olefile_same(const std::filesystem::path& original, const std::filesystem::path& file,
                         const std::string& what) {
  using tessel_test::shell_quote;
  // The order of the two paths matters: the original, read leniently, comes first.
  tessel_test::expect_peer_ok(std::string(tessel_test::python()) + " " + shell_quote(checker()) +
                                  " --same " + shell_quote(tessel_test::host_path(original)) + " " +
                                  shell_quote(tessel_test::host_path(file)),
                              "olefile finds everything of the original in " + what);
}

}  // namespace storage_test
