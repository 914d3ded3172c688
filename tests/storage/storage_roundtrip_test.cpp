// Structured storage as the workbook uses it: files written through StgCreateDocfile and
// IStorage/IStream read back through the same calls and by olefile and gsf. The same tests run
// on the Windows build, where they exercise the real OLE.
#include "storage/storage_support.h"

#include <map>

namespace storage_test {
namespace {

using tessel_test::scratch_dir;

struct SizeCase {
  const char* what;
  std::size_t size;
};

class StreamSize : public testing::TestWithParam<SizeCase> {};

// Sizes around the mini stream cutoff (4096), the mini sector (64), the sector (512), past
// 109 FAT sectors (7,143,424 bytes of file), where the FAT needs a DIFAT sector, and past
// 109 + 127 FAT sectors, where it needs two, and past 256 FAT sectors, which the loader reads
// in more than one piece.
INSTANTIATE_TEST_SUITE_P(Storage, StreamSize,
                         testing::Values(SizeCase{"empty", 0}, SizeCase{"one_byte", 1},
                                         SizeCase{"new_workbook", 786},
                                         SizeCase{"last_mini", 4095},
                                         SizeCase{"first_regular", 4096},
                                         SizeCase{"sector_plus_one", 4097 + 512},
                                         SizeCase{"needs_difat", 7600000},
                                         SizeCase{"two_difat_sectors", 16500000},
                                         SizeCase{"fat_read_in_pieces", 17000000}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.what; });

TEST_P(StreamSize, WrittenStreamReadsBackExactly) {
  const auto dir = scratch_dir("size");
  const auto file = dir / "book.xls";
  const std::string bytes = pattern(GetParam().size, 7);
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    Ref<IStream> s;
    ASSERT_EQ(S_OK, root->CreateStream(ole("Workbook").c_str(), kCreateMode, 0, 0, s.out()));
    ULONG written = 0;
    ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    EXPECT_EQ(bytes.size(), written);
  }
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root));
    std::string back;
    ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", back));
    EXPECT_EQ(bytes.size(), back.size());
    EXPECT_TRUE(back == bytes);
  }
  expect_peers_read(file, {{"Workbook", bytes}}, GetParam().what);
}

// Several streams of both kinds and nested storages, as Excel files with macros have them.
std::vector<ExpectedStream> mixed_content() {
  return {
      {"Workbook", pattern(20000, 1)},
      {"SummaryInformation", pattern(400, 2)},
      {"Ctls", pattern(4096, 3)},
      {"_VBA_PROJECT_CUR/PROJECT", pattern(1000, 4)},
      {"_VBA_PROJECT_CUR/PROJECTwm", pattern(70, 5)},
      {"_VBA_PROJECT_CUR/VBA/dir", pattern(3000, 6)},
      {"_VBA_PROJECT_CUR/VBA/Module1", pattern(9000, 7)},
      {"_VBA_PROJECT_CUR/VBA/_VBA_PROJECT", pattern(7, 8)},
      {"MsoDataStore/Item/Props", pattern(0, 9)},
  };
}

TEST(Storage, StreamsAndStoragesReadBack) {
  const auto file = scratch_dir("mixed") / "macros.xls";
  const auto content = mixed_content();
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    write_tree(root.get(), content);
  }
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, STGM_READ | STGM_SHARE_DENY_WRITE));
    expect_tree(root.get(), content);

    // The root lists its own children only, each once, with its kind and size.
    Ref<IEnumSTATSTG> elements;
    ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, elements.out()));
    std::map<std::string, std::pair<DWORD, ULONGLONG>> seen;
    STATSTG st{};
    ULONG fetched = 0;
    while (elements->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      std::string name(st.pwcsName, st.pwcsName + std::char_traits<OLECHAR>::length(st.pwcsName));
      CoTaskMemFree(st.pwcsName);
      EXPECT_TRUE(seen.emplace(name, std::make_pair(st.type, st.cbSize.QuadPart)).second) << name;
    }
    const std::map<std::string, std::pair<DWORD, ULONGLONG>> want = {
        {"Workbook", {STGTY_STREAM, 20000}},       {"SummaryInformation", {STGTY_STREAM, 400}},
        {"Ctls", {STGTY_STREAM, 4096}},            {"_VBA_PROJECT_CUR", {STGTY_STORAGE, 0}},
        {"MsoDataStore", {STGTY_STORAGE, 0}}};
    EXPECT_EQ(want, seen);
  }
  expect_peers_read(file, content, "streams and storages");
}

// The workbook's save: open the file, open "Workbook" for writing, replace its content, let go.
// Every other element stays as it was, through saves that grow and shrink the stream across
// the mini stream cutoff.
TEST(Storage, SavingWorkbookKeepsEverythingElse) {
  const auto file = scratch_dir("save") / "book.xls";
  auto content = mixed_content();
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    write_tree(root.get(), content);
  }
  const std::size_t sizes[] = {786, 300000, 100, 5000, 0, 4096};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string bytes = pattern(sizes[i], 100 + static_cast<std::uint32_t>(i));
    {
      Ref<IStorage> root;
      ASSERT_EQ(S_OK, open_file(file, root));
      Ref<IStream> s;
      ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
      ULARGE_INTEGER size{};
      size.QuadPart = bytes.size();
      ASSERT_EQ(S_OK, s->SetSize(size));
      ULONG written = 0;
      ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    }
    content[0].bytes = bytes;
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
    expect_tree(root.get(), content);
  }
  expect_peers_read(file, content, "a file saved six times");
}

TEST(Storage, ReplacingStreamTruncatesIt) {
  const auto file = scratch_dir("replace") / "book.xls";
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", pattern(10000, 1)));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Small", pattern(900, 2)));
  }
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root));
    for (const char* name : {"Workbook", "Small"}) {
      Ref<IStream> s;
      ASSERT_EQ(S_OK, root->CreateStream(ole(name).c_str(), kCreateMode, 0, 0, s.out()));
      STATSTG st{};
      ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
      EXPECT_EQ(0u, st.cbSize.QuadPart) << name;
      ASSERT_EQ(S_OK, s->Write("short", 5, nullptr));
    }
    // Without STGM_CREATE an existing name is refused.
    Ref<IStream> s;
    EXPECT_EQ(STG_E_FILEALREADYEXISTS,
              root->CreateStream(ole("Workbook").c_str(), kWriteMode, 0, 0, s.out()));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
  for (const char* name : {"Workbook", "Small"}) {
    std::string back;
    ASSERT_EQ(S_OK, read_stream(root.get(), name, back));
    EXPECT_EQ("short", back) << name;
  }
}

// While a file is open with exclusive access, no one else opens or replaces it.
TEST(Storage, OpenFileIsHeldExclusively) {
  const auto file = scratch_dir("lock") / "book.xls";
  const std::string bytes = pattern(786, 3);
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", bytes));
  }
  {
    Ref<IStorage> held;
    ASSERT_EQ(S_OK, open_file(file, held));
    Ref<IStorage> other;
    EXPECT_EQ(STG_E_SHAREVIOLATION, open_file(file, other));
    EXPECT_EQ(STG_E_SHAREVIOLATION, open_file(file, other, STGM_READ | STGM_SHARE_DENY_WRITE));
    // (Real OLE answers the create with E_FAIL under Wine.)
    EXPECT_TRUE(FAILED(create_file(file, other)));
    EXPECT_FALSE(other);
  }
  // Readers that deny only writers share the file with each other.
  {
    Ref<IStorage> a, b, c;
    ASSERT_EQ(S_OK, open_file(file, a, STGM_READ | STGM_SHARE_DENY_WRITE));
    EXPECT_EQ(S_OK, open_file(file, b, STGM_READ | STGM_SHARE_DENY_WRITE));
    EXPECT_EQ(STG_E_SHAREVIOLATION, open_file(file, c));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root));
  std::string back;
  ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", back));
  EXPECT_TRUE(back == bytes) << "the refused create must not have cut the file";
}

TEST(Storage, OpenFailuresGiveStorageCodes) {
  const auto dir = scratch_dir("errors");
  tessel_test::write_bytes(dir / "text.xls", "This is not a compound file, just some text.\n");
  tessel_test::write_bytes(dir / "empty.xls", "");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(dir / "book.xls", root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Book", pattern(100, 1)));
  }
  Ref<IStorage> root;
  EXPECT_EQ(STG_E_FILENOTFOUND, open_file(dir / "missing.xls", root));
  EXPECT_EQ(STG_E_PATHNOTFOUND, open_file(dir / "no-folder" / "missing.xls", root));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, open_file(dir / "text.xls", root));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, open_file(dir / "empty.xls", root));
  EXPECT_FALSE(root);
  EXPECT_EQ(STG_E_FILEALREADYEXISTS,
            StgCreateDocfile(ole_path(dir / "book.xls").c_str(), kWriteMode, 0, root.out()));

  // An older workbook has "Book" and no "Workbook".
  ASSERT_EQ(S_OK, open_file(dir / "book.xls", root));
  Ref<IStream> s;
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(ole("Workbook").c_str(), nullptr, kReadMode, 0, s.out()));
  EXPECT_EQ(STG_E_INVALIDNAME,
            root->CreateStream(ole(std::string(32, 'x')).c_str(), kCreateMode, 0, 0, s.out()));
  EXPECT_EQ(S_OK, root->CreateStream(ole(std::string(31, 'x')).c_str(), kCreateMode, 0, 0, s.out()));
  s.reset();
  // An element is open once at a time.
  Ref<IStream> first, second;
  ASSERT_EQ(S_OK, root->OpenStream(ole("Book").c_str(), nullptr, kReadMode, 0, first.out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStream(ole("Book").c_str(), nullptr, kReadMode, 0, second.out()));
}

TEST(Storage, ReadOnlyFileRefusesChanges) {
  const auto file = scratch_dir("readonly") / "book.xls";
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", pattern(786, 1)));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
  Ref<IStream> s;
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CreateStream(ole("New").c_str(), kCreateMode, 0, 0, s.out()));
  // More access than the parent has is a bad flag, not a denial.
  EXPECT_EQ(STG_E_INVALIDFLAG, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
  ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kReadMode, 0, s.out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, s->Write("x", 1, nullptr));
  s.reset();
  std::string back;
  ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", back));
  EXPECT_TRUE(back == pattern(786, 1));
}

// Reads and writes at positions: short reads at the end, a gap left by seeking past the end
// reads as zeros, SetSize cuts and extends.
TEST(Storage, StreamPositionsAndSizes) {
  const auto file = scratch_dir("positions") / "book.xls";
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, create_file(file, root));
  Ref<IStream> s;
  ASSERT_EQ(S_OK, root->CreateStream(ole("Data").c_str(), kCreateMode, 0, 0, s.out()));
  ASSERT_EQ(S_OK, s->Write("abcdef", 6, nullptr));
  LARGE_INTEGER move{};
  ULARGE_INTEGER at{};
  move.QuadPart = 10;
  ASSERT_EQ(S_OK, s->Seek(move, STREAM_SEEK_SET, &at));
  EXPECT_EQ(10u, at.QuadPart);
  ASSERT_EQ(S_OK, s->Write("XY", 2, nullptr));
  move.QuadPart = -4;
  ASSERT_EQ(S_OK, s->Seek(move, STREAM_SEEK_END, &at));
  EXPECT_EQ(8u, at.QuadPart);
  char buffer[16] = {};
  ULONG got = 0;
  ASSERT_EQ(S_OK, s->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string("\0\0XY", 4), std::string(buffer, got));
  ASSERT_EQ(S_OK, s->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(0u, got);

  ULARGE_INTEGER size{};
  size.QuadPart = 3;
  ASSERT_EQ(S_OK, s->SetSize(size));
  size.QuadPart = 5000;
  ASSERT_EQ(S_OK, s->SetSize(size));
  move.QuadPart = 0;
  ASSERT_EQ(S_OK, s->Seek(move, STREAM_SEEK_SET, nullptr));
  std::string all(6000, 'z');
  ASSERT_EQ(S_OK, s->Read(all.data(), static_cast<ULONG>(all.size()), &got));
  ASSERT_EQ(5000u, got);
  EXPECT_EQ("abc" + std::string(4997, '\0'), all.substr(0, got));

  STATSTG st{};
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  ASSERT_NE(nullptr, st.pwcsName);
  EXPECT_TRUE(ole("Data") == st.pwcsName);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), st.type);
  EXPECT_EQ(5000u, st.cbSize.QuadPart);
  CoTaskMemFree(st.pwcsName);
}

TEST(Storage, ElementsAreRenamedAndDestroyed) {
  const auto file = scratch_dir("rename") / "book.xls";
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Book", pattern(700, 1)));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Zulu", pattern(40, 4)));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Old", pattern(5000, 2)));
    Ref<IStorage> sub = sub_storage(root.get(), "Sub", true);
    ASSERT_EQ(S_OK, write_stream(sub.get(), "Inner", pattern(10, 3)));
  }
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root));
    // The new name sorts after "Zulu" where the old one sorted before it. (Wine's ole32 keeps
    // the old name's length, hence a new name of the same length.)
    EXPECT_EQ(S_OK, root->RenameElement(ole("Book").c_str(), ole("Zzzz").c_str()));
    EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->RenameElement(ole("Old").c_str(), ole("zulu").c_str()));
    EXPECT_EQ(S_OK, root->DestroyElement(ole("Sub").c_str()));
    EXPECT_EQ(STG_E_FILENOTFOUND, root->DestroyElement(ole("Sub").c_str()));
  }
  const std::vector<ExpectedStream> expected = {
      {"Zzzz", pattern(700, 1)}, {"Zulu", pattern(40, 4)}, {"Old", pattern(5000, 2)}};
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
    expect_tree(root.get(), expected);
  }
  expect_peers_read(file, expected, "renamed and destroyed elements");
}

}  // namespace
}  // namespace storage_test

namespace storage_test {
namespace {

// A transacted root keeps its changes to itself until Commit; Revert and a release without
// Commit drop them.
TEST(Storage, TransactedChangesWaitForCommit) {
  const auto file = tessel_test::scratch_dir("transacted") / "book.xls";
  constexpr DWORD kTransacted = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  // `b` is large enough that a direct document would write it to the file before the commit.
  const std::string a = pattern(786, 1), b = pattern(2 * 1024 * 1024 + 6000, 2), c = pattern(50, 3);
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, create_file(file, root));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", a));
  }
  std::string back;
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kTransacted));
    const auto size = std::filesystem::file_size(file);
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", b));
    ASSERT_EQ(S_OK, write_stream(root.get(), "New", c));
    EXPECT_EQ(size, std::filesystem::file_size(file));  // nothing written before the commit
    ASSERT_EQ(S_OK, root->Revert());
    ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", back));
    EXPECT_TRUE(back == a);
    Ref<IStream> s;
    EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(ole("New").c_str(), nullptr, kReadMode, 0, s.out()));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", b));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", c));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
  ASSERT_EQ(S_OK, read_stream(root.get(), "Workbook", back));
  EXPECT_TRUE(back == b);
}

}  // namespace
}  // namespace storage_test

namespace storage_test {
namespace {

// Content written and read in pieces that straddle mini sectors (64), sectors (512) and runs
// of neighbouring sectors comes out as written, in the mini stream and out of it.
TEST(Storage, FragmentedWritesAndReads) {
  const std::size_t pieces[] = {1, 7, 63, 65, 511, 513, 4097, 2};
  const auto dir = tessel_test::scratch_dir("fragments");
  for (std::size_t size : {3000u, 70000u}) {
    SCOPED_TRACE(size);
    const auto file = dir / ("f" + std::to_string(size) + ".xls");
    const std::string bytes = pattern(size, 21);
    {
      Ref<IStorage> root;
      ASSERT_EQ(S_OK, create_file(file, root));
      Ref<IStream> s;
      ASSERT_EQ(S_OK, root->CreateStream(ole("Workbook").c_str(), kCreateMode, 0, 0, s.out()));
      for (std::size_t at = 0, k = 0; at < size; ++k) {
        const ULONG n = static_cast<ULONG>(std::min(pieces[k % std::size(pieces)], size - at));
        ULONG written = 0;
        ASSERT_EQ(S_OK, s->Write(bytes.data() + at, n, &written));
        ASSERT_EQ(n, written);
        at += n;
      }
    }
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
    Ref<IStream> s;
    ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kReadMode, 0, s.out()));
    std::string back;
    for (std::size_t k = 3;; ++k) {
      char buffer[5000];
      ULONG got = 0;
      ASSERT_EQ(S_OK, s->Read(buffer, static_cast<ULONG>(pieces[k % std::size(pieces)]), &got));
      if (got == 0) break;
      back.append(buffer, got);
    }
    EXPECT_TRUE(back == bytes);
    // Reads from positions inside sectors and mini sectors.
    for (std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{511}, std::size_t{1000}, size - 600}) {
      LARGE_INTEGER move{};
      move.QuadPart = static_cast<LONGLONG>(at);
      ASSERT_EQ(S_OK, s->Seek(move, STREAM_SEEK_SET, nullptr));
      char buffer[600];
      ULONG got = 0;
      ASSERT_EQ(S_OK, s->Read(buffer, sizeof buffer, &got));
      ASSERT_EQ(sizeof buffer, got);
      EXPECT_TRUE(std::string(buffer, got) == bytes.substr(at, got)) << at;
    }
  }
}

// Large streams written on at their end, the way a workbook is saved, with the changes that
// can come between the writes: each stream is followed in a plain string, and it must read
// back the same before any commit, after each one and after the file is reopened.
TEST(Storage, LargeStreamsReadBackThroughEveryKindOfChange) {
  struct Step {
    enum Kind { Append, WriteAt, Size, Commit } kind;
    int stream;  // 0 or 1
    std::size_t at_or_size;
    std::size_t length;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"sized first, then filled short of the size",
       {{Step::Size, 0, 3 * kMiB + 5000, 0}, {Step::Append, 0, 0, 3 * kMiB + 77}}},
      {"changed in the middle, then written on",
       {{Step::Append, 0, 0, 2 * kMiB + 300}, {Step::WriteAt, 0, 1000, 3}, {Step::Append, 0, 0, 1000}}},
      {"cut, then written on", {{Step::Append, 0, 0, 2 * kMiB}, {Step::Size, 0, kMiB + 3, 0}, {Step::Append, 0, 0, 10}}},
      {"cut into the mini stream", {{Step::Append, 0, 0, 2 * kMiB}, {Step::Size, 0, 1000, 0}}},
      {"grown past its end, then written on",
       {{Step::Append, 0, 0, kMiB + 1}, {Step::Size, 0, 2 * kMiB, 0}, {Step::Append, 0, 0, 5}}},
      {"rewritten whole from the start",
       {{Step::Append, 0, 0, 2 * kMiB}, {Step::WriteAt, 0, 0, 2 * kMiB + 9}}},
      {"two streams at once, committed between",
       {{Step::Append, 0, 0, kMiB + 700}, {Step::Append, 1, 0, 2 * kMiB + 1}, {Step::Append, 0, 0, kMiB},
        {Step::Commit, 0, 0, 0}, {Step::Append, 1, 0, kMiB + 5}, {Step::Append, 0, 0, 3}}},
  };
  const char* names[] = {"Workbook", "Other"};
  const auto dir = scratch_dir("large_pieces");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir / ("c" + std::to_string(n++) + ".xls");
    std::string model[2];
    std::uint32_t seed = 40;
    {
      Ref<IStorage> root;
      ASSERT_EQ(S_OK, create_file(file, root));
      Ref<IStream> s[2];
      for (int k = 0; k < 2; ++k)
        ASSERT_EQ(S_OK, root->CreateStream(ole(names[k]).c_str(), kCreateMode, 0, 0, s[k].out()));
      auto put = [&](int k, std::size_t at, const std::string& bytes) {
        LARGE_INTEGER move{};
        move.QuadPart = static_cast<LONGLONG>(at);
        ASSERT_EQ(S_OK, s[k]->Seek(move, STREAM_SEEK_SET, nullptr));
        // In pieces of uneven sizes, as a save hands them over.
        for (std::size_t done = 0, i = 0; done < bytes.size(); ++i) {
          const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, (i * 7919) % 70001 + 1));
          ULONG written = 0;
          ASSERT_EQ(S_OK, s[k]->Write(bytes.data() + done, piece, &written));
          ASSERT_EQ(piece, written);
          done += piece;
        }
        if (model[k].size() < at + bytes.size()) model[k].resize(at + bytes.size());
        model[k].replace(at, bytes.size(), bytes);
      };
      for (const Step& step : c.steps) {
        const int k = step.stream;
        switch (step.kind) {
          case Step::Append: put(k, model[k].size(), pattern(step.length, ++seed)); break;
          case Step::WriteAt: put(k, step.at_or_size, pattern(step.length, ++seed)); break;
          case Step::Size: {
            ULARGE_INTEGER size{};
            size.QuadPart = step.at_or_size;
            ASSERT_EQ(S_OK, s[k]->SetSize(size));
            model[k].resize(step.at_or_size);
            break;
          }
          case Step::Commit: ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT)); break;
        }
        if (HasFatalFailure()) return;
        // The whole stream, and a window across the first megabyte's end, read back now.
        for (int j = 0; j < 2; ++j) {
          std::string back(model[j].size(), 'z');
          LARGE_INTEGER start{};
          ASSERT_EQ(S_OK, s[j]->Seek(start, STREAM_SEEK_SET, nullptr));
          ULONG got = 0;
          ASSERT_EQ(S_OK, s[j]->Read(back.data(), static_cast<ULONG>(back.size()), &got));
          ASSERT_EQ(model[j].size(), got) << names[j];
          EXPECT_TRUE(back == model[j]) << names[j];
          if (model[j].size() > kMiB + 100) {
            LARGE_INTEGER move{};
            move.QuadPart = static_cast<LONGLONG>(kMiB - 100);
            ASSERT_EQ(S_OK, s[j]->Seek(move, STREAM_SEEK_SET, nullptr));
            char window[200];
            ASSERT_EQ(S_OK, s[j]->Read(window, sizeof window, &got));
            EXPECT_TRUE(std::string(window, got) == model[j].substr(kMiB - 100, 200)) << names[j];
          }
        }
      }
    }
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
    expect_tree(root.get(), {{names[0], model[0]}, {names[1], model[1]}});
    expect_peers_read(file, {{names[0], model[0]}, {names[1], model[1]}}, c.what);
  }
}

}  // namespace
}  // namespace storage_test
