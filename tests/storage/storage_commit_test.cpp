// Commits on memory: what the writer leaves behind opens again with the content it had, for
// files written by other programs (the corpus) changed in place.
// These drive Tessel's own compound file on memory, on both targets.

#include "storage/compound_file.h"
#include "storage/memory_medium.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace cfb = tessel::storage;
namespace fs = std::filesystem;

using Contents = std::vector<std::pair<OleString, std::string>>;

// Changes compound files held in memory, commits, and reopens the resulting bytes to compare
// contents. The walk function flattens a storage tree into pairs of path and bytes in enumeration
// order, so two states compare element by element. FullMedium makes writes or reservations fail,
// and gives up its bytes only when destroyed, so the storage and its streams must be released
// before those bytes are examined.
void walk(IStorage* storage, const OleString& prefix, Contents& out) {
  Ref<IEnumSTATSTG> elements;
  ASSERT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, elements.out()));
  STATSTG st{};
  ULONG fetched = 0;
  while (elements->Next(1, &st, &fetched) == S_OK) {
    // The caller owns pwcsName. It is copied and freed before the assertions below, which return
    // from walk on failure and would leak it.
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
      // An element Inner in storage Sub is recorded as Sub/Inner. A fatal assertion in the nested
      // call ends only that call, though the test still counts as failed.
      walk(sub.get(), prefix + name + ole("/"), out);
    }
  }
}

TEST(StorageCommit, ChangedCorpusFilesReopenWithTheirContent) {
  const fs::path corpus = fs::path(TESSEL_TEST_DATA) / "xls-corpus";
  for (const char* name : {"mtcars.xls", "issue20.xls", "picture_in_cell.xls", "test2.xls"}) {
    SCOPED_TRACE(name);
    auto medium = std::make_unique<storage_test::MemoryMedium>(tessel_test::read_bytes(corpus / name));
    // Ownership moves into the storage below, so this pointer is used only while root is still
    // held.
    storage_test::MemoryMedium* bytes = medium.get();
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, cfb::open_storage(std::move(medium), kWriteMode, u"mem", root.out()));
    // Five bytes and 5000 bytes lie on either side of the format's 4096-byte cutoff between mini
    // sectors and regular sectors.
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", "short"));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Added", pattern(5000, 1)));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    Contents expected;
    walk(root.get(), OleString(), expected);
    // Copied while root is still open, so the reopened file shows what Commit itself wrote and
    // nothing that release might add.
    const std::string committed = bytes->bytes();

    Ref<IStorage> again;
    ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<storage_test::MemoryMedium>(committed), kReadMode, u"again",
                                      again.out()));
    Contents after;
    walk(again.get(), OleString(), after);
    // Fatal, because the loop indexes expected by the positions of after.
    ASSERT_EQ(expected.size(), after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(expected[i].first == after[i].first);
      EXPECT_TRUE(expected[i].second == after[i].second)
          << std::string(after[i].first.begin(), after[i].first.end()) << ": " << after[i].second.size()
          << " bytes, expected " << expected[i].second.size();
    }
  }
}

// Memory that runs out of room after `room` more bytes of writes (or refuses reservations).
class FullMedium final : public tessel::platform::StorageMedium {
public:
  FullMedium(std::string bytes, std::size_t room, bool refuse_reserve, std::string* out)
      : inner_(std::move(bytes)), room_(room), refuse_reserve_(refuse_reserve), out_(out) {}
  // The storage owns the medium, so this is how a test gets the final bytes. The string behind
  // out_ must outlive the medium.
  ~FullMedium() override { *out_ = inner_.bytes(); }
  std::uint64_t size() const override { return inner_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
    return inner_.read_at(offset, buffer, count);
  }
  HRESULT write_at(std::uint64_t offset, const void* buffer, std::size_t count) override {
    // With room for 100 bytes, a write of 512 stores the first 100 and fails; room_ is then 0 and
    // every later write that isn't empty fails too.
    if (count > room_) {
      inner_.write_at(offset, buffer, room_);  // a short write, as a full disk gives
      room_ = 0;
      return STG_E_MEDIUMFULL;
    }
    // Room is used up by every byte written, including those that overwrite existing ones, not
    // just by growth of the file.
    room_ -= count;
    return inner_.write_at(offset, buffer, count);
  }
  HRESULT reserve(std::uint64_t size) override {
    // Only growth can be refused. Without refuse_reserve_ even a medium with no room grants the
    // reservation, so the shortage first shows in write_at.
    return refuse_reserve_ && size > inner_.size() ? STG_E_MEDIUMFULL : S_OK;
  }
  HRESULT truncate(std::uint64_t size) override { return inner_.truncate(size); }
  HRESULT sync() override { return S_OK; }

private:
  storage_test::MemoryMedium inner_;
  std::size_t room_;
  bool refuse_reserve_;
  std::string* out_;
};

// A commit that runs out of room fails with STG_E_MEDIUMFULL and leaves the file as it was
// before, wherever the writes stopped.
TEST(StorageCommit, FullDeviceKeepsThePreviousState) {
  const std::string original =
      tessel_test::read_bytes(fs::path(TESSEL_TEST_DATA) / "xls-corpus" / "issue20.xls");
  Contents before;
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<storage_test::MemoryMedium>(original), kReadMode, u"m",
                                      root.out()));
    walk(root.get(), OleString(), before);
  }
  // The stops range from no byte at all, through the middle of a 512-byte sector, to 300 bytes
  // more than the 30000 of stream data, where the failure can fall in what is written besides that
  // data.
  for (std::size_t room : {0u, 100u, 512u, 4000u, 20000u, 30300u}) {
    SCOPED_TRACE(room);
    std::string left;
    {
      Ref<IStorage> root;
      ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<FullMedium>(original, room, false, &left),
                                        kWriteMode, u"m", root.out()));
      Ref<IStream> s;
      ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
      const std::string bytes = pattern(30000, 5);
      ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
      EXPECT_EQ(STG_E_MEDIUMFULL, s->Commit(STGC_DEFAULT));
      // Once a write has failed no room is left, and the root's commit must report the failure as
      // well rather than succeed.
      EXPECT_EQ(STG_E_MEDIUMFULL, root->Commit(STGC_DEFAULT));
    }
    Ref<IStorage> again;
    ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<storage_test::MemoryMedium>(left), kReadMode, u"m", again.out()));
    Contents after;
    walk(again.get(), OleString(), after);
    // Compares names and contents, not raw bytes, since the cut-off writes may have left bytes in
    // the file that no stream refers to.
    EXPECT_TRUE(before == after);
  }
}

// When the room for a direct file's changes cannot be had, the write itself fails, since the
// commit that follows on release could report nothing.
TEST(StorageCommit, WriteFailsWhenNoRoomCanBeReserved) {
  const std::string original =
      tessel_test::read_bytes(fs::path(TESSEL_TEST_DATA) / "xls-corpus" / "issue20.xls");
  // Declared before root so that it is destroyed after it: the medium's destructor writes here.
  std::string left;
  Ref<IStorage> root;
  // Room for 1 GiB keeps the write limit out of play, so only the refused reservation can cause
  // the failure expected from Write.
  ASSERT_EQ(S_OK, cfb::open_storage(std::make_unique<FullMedium>(original, 1u << 30, true, &left),
                                    kWriteMode, u"m", root.out()));
  Ref<IStream> s;
  ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
  const std::string bytes = pattern(30000, 5);
  EXPECT_EQ(STG_E_MEDIUMFULL, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
}

}  // namespace
}  // namespace storage_test
