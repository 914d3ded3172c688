// Commits on memory: what the writer leaves behind opens again with the content it had, for
// files written by other programs (the corpus) changed in place.
// Linux only: this drives Tessel's own writer through its internal memory entry point.
#if !defined(_WIN32)

#include "platform/posix/compound_file_storage.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace cfb = tessel::platform::cfb;
namespace fs = std::filesystem;

using Contents = std::vector<std::pair<OleString, std::string>>;

void walk(IStorage* storage, const OleString& prefix, Contents& out) {
  Ref<IEnumSTATSTG> elements;
  ASSERT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, elements.out()));
  STATSTG st{};
  ULONG fetched = 0;
  while (elements->Next(1, &st, &fetched) == S_OK) {
    OleString name(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      Ref<IStream> s;
      ASSERT_EQ(S_OK, storage->OpenStream(name.c_str(), nullptr, kReadMode, 0, s.out()));
      std::string content(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
      ULONG got = 0;
      ASSERT_EQ(S_OK, s->Read(content.data(), static_cast<ULONG>(content.size()), &got));
      ASSERT_EQ(content.size(), got);
      out.emplace_back(prefix + name, std::move(content));
    } else {
      Ref<IStorage> sub;
      ASSERT_EQ(S_OK, storage->OpenStorage(name.c_str(), nullptr, kReadMode, nullptr, 0, sub.out()));
      walk(sub.get(), prefix + name + u"/", out);
    }
  }
}

TEST(StorageCommit, ChangedCorpusFilesReopenWithTheirContent) {
  const fs::path corpus = fs::path(TESSEL_TEST_DATA) / "xls-corpus";
  for (const char* name : {"mtcars.xls", "issue20.xls", "picture_in_cell.xls", "test2.xls"}) {
    SCOPED_TRACE(name);
    auto medium = std::make_unique<cfb::MemoryMedium>(tessel_test::read_bytes(corpus / name));
    cfb::MemoryMedium* bytes = medium.get();
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, cfb::open_storage(std::move(medium), kWriteMode, u"mem", root.out()));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", "short"));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Added", pattern(5000, 1)));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    Contents expected;
    walk(root.get(), u"", expected);
    const std::string committed = bytes->bytes();

    Ref<IStorage> again;
    ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<cfb::MemoryMedium>(committed), kReadMode, u"again",
                                      again.out()));
    Contents after;
    walk(again.get(), u"", after);
    ASSERT_EQ(expected.size(), after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(expected[i].first == after[i].first);
      EXPECT_TRUE(expected[i].second == after[i].second)
          << std::string(after[i].first.begin(), after[i].first.end()) << ": " << after[i].second.size()
          << " bytes, expected " << expected[i].second.size();
    }
  }
}

}  // namespace
}  // namespace storage_test

#endif
