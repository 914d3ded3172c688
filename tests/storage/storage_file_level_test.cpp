// What happens to files on disk: bytes that are no compound file are refused after their
// header, a replacement never leaves less than one complete file, a file deleted or renamed
// away while open refuses to commit, read-only files open only for reading, and each failure
// comes with its reason.
#include <cstdio>
#include <fstream>

#include "platform/storage_medium.h"
#include "storage/compound_file.h"
#include "storage/failure.h"
#include "storage/memory_medium.h"
#include "storage/replacement.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using tessel::storage::Failure;
using tessel::storage::failure_of;

// Counts the bytes a document asks of its medium.
class CountingMedium final : public tessel::platform::StorageMedium {
public:
  explicit CountingMedium(std::string bytes, std::uint64_t* read) : inner_(std::move(bytes)), read_(read) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
    *read_ += count;
    return inner_.read_at(offset, buffer, count);
  }
  HRESULT write_at(std::uint64_t o, const void* b, std::size_t c) override { return inner_.write_at(o, b, c); }
  HRESULT reserve(std::uint64_t s) override { return inner_.reserve(s); }
  HRESULT truncate(std::uint64_t s) override { return inner_.truncate(s); }
  HRESULT sync() override { return S_OK; }

private:
  MemoryMedium inner_;
  std::uint64_t* read_;
};

std::string file_bytes(const fs::path& path) { return tessel_test::read_bytes(path); }

void write_book(const fs::path& file, const std::string& workbook) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, create_file(file, root));
  ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", workbook));
}

std::string read_book(const fs::path& file) {
  Ref<IStorage> root;
  EXPECT_EQ(S_OK, open_file(file, root, kReadMode)) << file;
  std::string out;
  if (root) {
    EXPECT_EQ(S_OK, read_stream(root.get(), "Workbook", out));
  }
  return out;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A large file that is not a compound file costs one header read; a large compound file is
// opened from its tables alone, its stream read only when asked for.
TEST(StorageFileLevel, OpeningReadsOnlyWhatTheStructureNames) {
  std::uint64_t read = 0;
  Ref<IStorage> root;
  EXPECT_EQ(STG_E_FILEALREADYEXISTS,
            tessel::storage::open_storage(std::make_unique<CountingMedium>(std::string(64u << 20, 'x'), &read),
                                          kReadMode, u"big", root.out()));
  EXPECT_LE(read, 512u);

  const fs::path file = tessel_test::scratch_dir("large") / "large.xls";
  write_book(file, pattern(24u << 20, 3));
  read = 0;
  ASSERT_EQ(S_OK, tessel::storage::open_storage(std::make_unique<CountingMedium>(file_bytes(file), &read),
                                                kReadMode, u"large", root.out()));
  EXPECT_LT(read, 256u << 10) << "the FAT of a 24 MB file is 192 KB";
}

// The reasons, from the target's own implementation (ole32 on Windows).
TEST(StorageFileLevel, OpenFailuresSayWhy) {
  const fs::path dir = tessel_test::scratch_dir("reasons");
  tessel_test::write_bytes(dir / "text.xls", std::string(5000, 'x'));
  write_book(dir / "book.xls", pattern(100, 1));
  struct Case {
    fs::path file;
    Failure failure;
  };
  const Case cases[] = {
      {dir / "missing.xls", Failure::NotFound},
      {dir / "no-such-folder" / "a.xls", Failure::NotFound},
      {dir / "text.xls", Failure::NotCompoundFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    Ref<IStorage> root;
    HRESULT hr = open_file(c.file, root, kWriteMode);
    EXPECT_EQ(c.failure, failure_of(hr, true)) << std::hex << hr;
  }
  Ref<IStorage> holder;
  ASSERT_EQ(S_OK, open_file(dir / "book.xls", holder, kWriteMode));
  Ref<IStorage> second;
  EXPECT_EQ(Failure::Locked, failure_of(open_file(dir / "book.xls", second, kWriteMode), true));
}

// A file nobody may write opens for reading only (even for a superuser, as the read-only
// attribute works on Windows), and cannot be replaced.
TEST(StorageFileLevel, ReadOnlyFilesOpenForReadingOnly) {
  const fs::path dir = tessel_test::scratch_dir("read-only");
  const fs::path file = dir / "book.xls";
  write_book(file, pattern(3000, 2));
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
#if defined(_WIN32)
  // ole32 leaves the attribute to the system, and Wine run as root lets root write anyway;
  // there the refusals cannot be seen, only the read-only open.
  const bool refused = !std::ofstream(file, std::ios::app | std::ios::binary).is_open();
#else
  const bool refused = true;
#endif
  Ref<IStorage> root;
  if (refused) {
    EXPECT_EQ(Failure::AccessDenied, failure_of(open_file(file, root, kWriteMode), true));
  }
  ASSERT_EQ(S_OK, open_file(file, root, STGM_READ | STGM_SHARE_DENY_WRITE));
  root.reset();

  if (refused) {
    tessel::storage::FileReplacement replacement(file.wstring());
    IStorage* fresh = nullptr;
    ASSERT_EQ(S_OK, replacement.begin(&fresh));
    ASSERT_EQ(S_OK, write_stream(fresh, "Workbook", "new"));
    EXPECT_EQ(Failure::AccessDenied,
              failure_of(replacement.finish(fresh, kWriteMode, root.out()), true));
    EXPECT_EQ(nullptr, fresh);
  }
  EXPECT_TRUE(read_book(file) == pattern(3000, 2));
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

// Until the switch-over the old file is whole; afterwards the new one is, opened again with
// exclusive access; nothing is left beside it either way.
TEST(StorageFileLevel, ReplacementKeepsOneCompleteFile) {
  const fs::path dir = tessel_test::scratch_dir("replace");
  const fs::path file = dir / "book.xls";
  write_book(file, pattern(9000, 4));
  {
    tessel::storage::FileReplacement abandoned(file.wstring());
    IStorage* fresh = nullptr;
    ASSERT_EQ(S_OK, abandoned.begin(&fresh));
    ASSERT_EQ(S_OK, write_stream(fresh, "Workbook", "half"));
    fresh->Release();
  }
  EXPECT_EQ((std::vector<std::string>{"book.xls"}), folder_names(dir));
  EXPECT_TRUE(read_book(file) == pattern(9000, 4));

  tessel::storage::FileReplacement replacement(file.wstring());
  IStorage* fresh = nullptr;
  ASSERT_EQ(S_OK, replacement.begin(&fresh));
  EXPECT_NE(replacement.temporary_path(), file.wstring());
  ASSERT_EQ(S_OK, write_stream(fresh, "Workbook", pattern(500, 5)));
  EXPECT_TRUE(read_book(file) == pattern(9000, 4)) << "the target changed before the switch-over";
  Ref<IStorage> reopened;
  ASSERT_EQ(S_OK, replacement.finish(fresh, kWriteMode, reopened.out()));
  ASSERT_TRUE(reopened);
  Ref<IStorage> other;
  EXPECT_EQ(Failure::Locked, failure_of(open_file(file, other, kReadMode), true));
  reopened.reset();
  EXPECT_TRUE(read_book(file) == pattern(500, 5));
  EXPECT_EQ((std::vector<std::string>{"book.xls"}), folder_names(dir));
}

// A target that another opener holds is not replaced.
TEST(StorageFileLevel, HeldTargetIsNotReplaced) {
  const fs::path dir = tessel_test::scratch_dir("held");
  const fs::path file = dir / "book.xls";
  write_book(file, pattern(700, 6));
  Ref<IStorage> holder;
  ASSERT_EQ(S_OK, open_file(file, holder, kWriteMode));
  tessel::storage::FileReplacement replacement(file.wstring());
  IStorage* fresh = nullptr;
  ASSERT_EQ(S_OK, replacement.begin(&fresh));
  ASSERT_EQ(S_OK, write_stream(fresh, "Workbook", "new"));
  Ref<IStorage> reopened;
  const HRESULT hr = replacement.finish(fresh, kWriteMode, reopened.out());
  EXPECT_TRUE(failure_of(hr, true) == Failure::Locked || failure_of(hr, true) == Failure::AccessDenied)
      << std::hex << hr;
  holder.reset();
  EXPECT_TRUE(read_book(file) == pattern(700, 6));
}

#if !defined(_WIN32)
// POSIX lets an open file be deleted or renamed; a commit then has nowhere to put the
// changes where anyone would look, and says so. (Windows refuses both while the file is open
// without delete sharing, as a docfile is.)
TEST(StorageFileLevel, FileMovedAwayRefusesToCommit) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "deleted");
    const fs::path dir = tessel_test::scratch_dir(rename ? "renamed" : "deleted");
    const fs::path file = dir / "book.xls";
    write_book(file, pattern(5000, 7));
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root, kWriteMode));
    if (rename)
      fs::rename(file, dir / "elsewhere.xls");
    else
      fs::remove(file);
    Ref<IStream> s;
    ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
    ASSERT_EQ(S_OK, s->Write("changed", 7, nullptr));
    const HRESULT hr = s->Commit(STGC_DEFAULT);
    EXPECT_EQ(Failure::Moved, failure_of(hr, false)) << std::hex << hr;
    s.reset();
    EXPECT_EQ(Failure::Moved, failure_of(root->Commit(STGC_DEFAULT), false));
    root.reset();
    if (rename) {
      EXPECT_TRUE(read_book(dir / "elsewhere.xls") == pattern(5000, 7));
    }
  }
}

// The new file takes over the permissions of the one it replaces.
TEST(StorageFileLevel, ReplacementKeepsPermissions) {
  const fs::path file = tessel_test::scratch_dir("perms") / "book.xls";
  write_book(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  tessel::storage::FileReplacement replacement(file.wstring());
  IStorage* fresh = nullptr;
  ASSERT_EQ(S_OK, replacement.begin(&fresh));
  ASSERT_EQ(S_OK, replacement.finish(fresh, kWriteMode, nullptr));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(file).permissions() & fs::perms::mask);
}
#endif

}  // namespace
}  // namespace storage_test
