// Tessel's own compound file against the system's OLE in one process: a file written by one
// is read, changed and read again by the other, both ways, and each honours the other's
// exclusive hold. (State bits are left out: Wine's ole32 neither writes nor reports them.)
// Windows only: on POSIX the system calls are Tessel's own implementation,
// so there is no second implementation to judge it.
#if defined(_WIN32)

#include "storage/compound_file.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;

struct Side {
  const char* name;
  HRESULT (*create)(const OLECHAR*, DWORD, DWORD, IStorage**);
  HRESULT (*open)(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**);
};

HRESULT system_create(const OLECHAR* n, DWORD m, DWORD r, IStorage** s) {
  return StgCreateDocfile(n, m, r, s);
}
HRESULT system_open(const OLECHAR* n, IStorage* p, DWORD m, SNB e, DWORD r, IStorage** s) {
  return StgOpenStorage(n, p, m, e, r, s);
}

const Side kOle{"ole32", system_create, system_open};
const Side kTessel{"tessel", tessel::storage::create_file, tessel::storage::open_file};

// Empty, mini, at the cutoff, several regular sectors, and one past the header's 109 FAT
// sectors' reach (so the DIFAT is used), in the root and two storages deep.
std::vector<ExpectedStream> content() {
  return {{"Workbook", pattern(70000, 1)},
          {"Empty", ""},
          {"Mini", pattern(100, 2)},
          {"Cutoff", pattern(4096, 3)},
          {"Below", pattern(4095, 4)},
          {"Large", pattern(7u << 20, 5)},
          {"A/Inner", pattern(5000, 6)},
          {"A/B/Deep", pattern(33, 7)}};
}

constexpr CLSID kClass = {0x00020820, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class InProcess : public ::testing::TestWithParam<std::pair<const Side*, const Side*>> {};

TEST_P(InProcess, WrittenByOneReadAndChangedByTheOther) {
  const Side& writer = *GetParam().first;
  const Side& reader = *GetParam().second;
  const fs::path file =
      tessel_test::scratch_dir(std::string("in-process-") + writer.name) / "file.cfb";
  const auto path = ole_path(file);
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, writer.create(path.c_str(), kCreateMode, 0, root.out()));
    write_tree(root.get(), content());
    Ref<IStorage> a = sub_storage(root.get(), "A", false);
    ASSERT_EQ(S_OK, a->SetClass(kClass));
    a.reset();
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    // The writer holds the file: the other implementation is refused.
    Ref<IStorage> other;
    EXPECT_EQ(STG_E_SHAREVIOLATION, reader.open(path.c_str(), nullptr, kReadMode, nullptr, 0, other.out()));
  }
  std::vector<ExpectedStream> changed = content();
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, reader.open(path.c_str(), nullptr, kWriteMode, nullptr, 0, root.out()));
    expect_tree(root.get(), content());
    Ref<IStorage> a;
    ASSERT_EQ(S_OK, root->OpenStorage(ole("A").c_str(), nullptr, kReadMode, nullptr, 0, a.out()));
    STATSTG st{};
    ASSERT_EQ(S_OK, a->Stat(&st, STATFLAG_NONAME));
    EXPECT_TRUE(st.clsid == kClass);
    a.reset();
    // A save as the workbook makes it: the stream shrinks to new content; another grows.
    changed[0].bytes = pattern(1234, 8);
    changed[5].bytes = pattern((7u << 20) + 999, 9);
    ASSERT_EQ(S_OK, write_stream(root.get(), "Workbook", changed[0].bytes));
    ASSERT_EQ(S_OK, write_stream(root.get(), "Large", changed[5].bytes));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, writer.open(path.c_str(), nullptr, kReadMode, nullptr, 0, root.out()));
  expect_tree(root.get(), changed);
}

INSTANTIATE_TEST_SUITE_P(Storage, InProcess,
                         ::testing::Values(std::make_pair(&kTessel, &kOle),
                                           std::make_pair(&kOle, &kTessel)),
                         [](const auto& info) {
                           return std::string(info.param.first->name) + "_then_" +
                                  info.param.second->name;
                         });

}  // namespace
}  // namespace storage_test

#endif
