// The registry calls of the platform layer, with the rules of Win32's that the registrar
// relies on; the same checks run against the in-process tree (POSIX) and advapi32 (Wine).
#include <gtest/gtest.h>

#include "platform/registry.h"

namespace {

using namespace tessel::platform;

// Each case runs in a process of its own, in parallel with the others, and under Wine they all
// share the prefix's registry: each case gets a key of its own name.
std::wstring case_key() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return L"Software\\TesselRegistryTest." + std::wstring(name.begin(), name.end());
}

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    key_path_ = case_key();
    registry_delete_tree(registry_root(RegistryRoot::CurrentUser), key_path_);
    ASSERT_EQ(0, registry_create_key(registry_root(RegistryRoot::CurrentUser), key_path_, base));
  }
  void TearDown() override {
    base = RegistryKey();
    registry_delete_tree(registry_root(RegistryRoot::CurrentUser), key_path_);
  }
  RegistryKey base;
  std::wstring key_path_;
};

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirOwn) {
  RegistryKey key, again;
  ASSERT_EQ(0, registry_create_key(base, L"MixedCase\\Inner", key));
  ASSERT_EQ(0, registry_open_key(base, L"mixedcase\\INNER", again));
  ASSERT_EQ(0, registry_set_value(key, L"Value", RegistryType::String, registry_string_data(L"x")));
  RegistryType type;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(0, registry_query_value(again, L"VALUE", type, data));
  EXPECT_EQ(RegistryType::String, type);
  EXPECT_EQ((std::vector<std::uint8_t>{'x', 0, 0, 0}), data);
  std::wstring name;
  ASSERT_EQ(0, registry_enum_key(base, 0, name));
  EXPECT_EQ(L"MixedCase", name);
  EXPECT_EQ(registry_error::kNoMoreItems, registry_enum_key(base, 1, name));
  ASSERT_EQ(0, registry_enum_value(key, 0, name));
  EXPECT_EQ(L"Value", name);
}

TEST_F(Registry, SubkeysEnumerateInNameOrder) {
  for (const wchar_t* n : {L"b", L"C", L"a"}) {
    RegistryKey key;
    ASSERT_EQ(0, registry_create_key(base, n, key));
  }
  std::vector<std::wstring> names;
  std::wstring name;
  for (std::uint32_t i = 0; registry_enum_key(base, i, name) == 0; ++i) names.push_back(name);
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"C"}), names);
}

TEST_F(Registry, DeletionRules) {
  RegistryKey parent, child;
  ASSERT_EQ(0, registry_create_key(base, L"Parent\\Child", child));
  // A key with subkeys goes only as a tree.
  EXPECT_EQ(registry_error::kAccessDenied, registry_delete_key(base, L"Parent"));
  EXPECT_EQ(registry_error::kFileNotFound, registry_delete_key(base, L"Missing"));
  EXPECT_EQ(registry_error::kFileNotFound, registry_delete_tree(base, L"Missing"));
  ASSERT_EQ(0, registry_delete_tree(base, L"Parent"));
  EXPECT_EQ(registry_error::kFileNotFound, registry_open_key(base, L"Parent", parent));
  // A handle to a deleted key stays valid but refuses everything.
  EXPECT_EQ(registry_error::kKeyDeleted,
            registry_set_value(child, L"v", RegistryType::Dword, {1, 0, 0, 0}));
  RegistryType type;
  std::vector<std::uint8_t> data;
  EXPECT_EQ(registry_error::kFileNotFound, registry_query_value(base, L"nothing", type, data));
  EXPECT_EQ(registry_error::kFileNotFound, registry_delete_value(base, L"nothing"));
}

TEST_F(Registry, DefaultValueAndStringData) {
  ASSERT_EQ(0, registry_set_value(base, L"", RegistryType::String, registry_string_data(L"dflt")));
  RegistryType type;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(0, registry_query_value(base, L"", type, data));
  std::wstring text;
  EXPECT_TRUE(registry_data_to_string(data, text));
  EXPECT_EQ(L"dflt", text);
  ASSERT_EQ(0, registry_delete_value(base, L""));
  EXPECT_EQ(registry_error::kFileNotFound, registry_query_value(base, L"", type, data));
}

}  // namespace
