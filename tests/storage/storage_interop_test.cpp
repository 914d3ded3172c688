// Files crossing between the two builds: one written by Tessel's own compound file writer on
// Linux, one written by the real OLE (ole32 under Wine, from the Windows build of this test).
// Both builds open both. To write a fixture again, run this suite with
// TESSEL_STORAGE_FIXTURE_OUT set to the file to write; the Linux build writes
// written-by-tessel.xls, the Windows build written-by-ole.xls (see tests/data/storage/README.md).
#include <cstdlib>

#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TESSEL_TEST_DATA) / "storage";

// Mini and regular streams, in the root and in a storage with a class id.
std::vector<ExpectedStream> fixture_content() {
  return {{"Workbook", pattern(786, 11)},
          {"Big", pattern(10000, 12)},
          {"Sub/Inner", pattern(5000, 13)},
          {"Sub/Tiny", pattern(10, 14)}};
}
constexpr CLSID kSubClass = {0x00020820, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

void write_fixture(const fs::path& file) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, create_file(file, root));
  write_tree(root.get(), fixture_content());
  Ref<IStorage> sub = sub_storage(root.get(), "Sub", false);
  ASSERT_EQ(S_OK, sub->SetClass(kSubClass));
}

void expect_fixture(const fs::path& file) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root, STGM_READ | STGM_SHARE_DENY_WRITE)) << file;
  expect_tree(root.get(), fixture_content());
  Ref<IStorage> sub;
  ASSERT_EQ(S_OK, root->OpenStorage(ole("Sub").c_str(), nullptr, kReadMode, nullptr, 0, sub.out()));
  STATSTG st{};
  ASSERT_EQ(S_OK, sub->Stat(&st, STATFLAG_NONAME));
  EXPECT_TRUE(st.clsid == kSubClass);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STORAGE), st.type);
}

TEST(StorageInterop, BothWritersFilesOpenInEitherBuild) {
  if (const char* out = std::getenv("TESSEL_STORAGE_FIXTURE_OUT")) {
    write_fixture(out);
    expect_fixture(out);
  }
  const fs::path scratch = tessel_test::scratch_dir("peers");
  for (const char* name : {"written-by-tessel.xls", "written-by-ole.xls"}) {
    SCOPED_TRACE(name);
    expect_fixture(kFixtures / name);
    expect_peers_read(kFixtures / name, fixture_content(), name, scratch);
  }
}

// What this build writes now opens in this build and in the peers, and matches what the
// fixture of the same writer holds (so a committed fixture never goes stale unnoticed).
TEST(StorageInterop, FreshFileMatchesTheFixture) {
  const fs::path file = tessel_test::scratch_dir("fresh") / "fixture.xls";
  write_fixture(file);
  expect_fixture(file);
  expect_peers_read(file, fixture_content(), "a fresh fixture");
}

}  // namespace
}  // namespace storage_test
