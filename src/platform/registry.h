// The system registry as registration code uses it: advapi32's on Windows, an in-process key
// tree on POSIX (posix/registry.cpp), with the same rules for names, values and deletion.
//
// Results are Win32 error codes (0 is success). Value data are in the registry's own byte
// form on both targets: a string is UTF-16LE with its terminating zero unit, a DWORD four
// little-endian bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::platform {

namespace registry_error {
inline constexpr long kSuccess = 0;
inline constexpr long kFileNotFound = 2;
inline constexpr long kAccessDenied = 5;
inline constexpr long kInvalidHandle = 6;
inline constexpr long kInvalidParameter = 87;
inline constexpr long kMoreData = 234;
inline constexpr long kNoMoreItems = 259;
inline constexpr long kKeyDeleted = 1018;
}  // namespace registry_error

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// The registry's value types (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ).
enum class RegistryType : std::uint32_t {
  None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7
};

// An open key; closes itself. A root key is never closed.
class RegistryKey {
public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  // Takes over `handle`; `owned` says whether closing it is ours.
  void reset(void* handle, bool owned);

private:
  void* handle_ = nullptr;
  bool owned_ = false;
};

RegistryKey registry_root(RegistryRoot root);

// Opens `name` (one key, or a path of keys joined by '\') below `parent`, creating what is
// missing; or, for the second call, only what exists.
long registry_create_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out);
long registry_open_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out);

// An empty name stands for the key's default value.
long registry_set_value(const RegistryKey& key, const std::wstring& name, RegistryType type,
                        const std::vector<std::uint8_t>& data);
long registry_query_value(const RegistryKey& key, const std::wstring& name, RegistryType& type,
                          std::vector<std::uint8_t>& data);
long registry_delete_value(const RegistryKey& key, const std::wstring& name);

// Deletes the key `name` below `parent`, which must have no subkeys (as RegDeleteKeyW does);
// the tree form deletes it with everything below it.
long registry_delete_key(const RegistryKey& parent, const std::wstring& name);
long registry_delete_tree(const RegistryKey& parent, const std::wstring& name);

// The name of the subkey or value at `index` (in the registry's order); kNoMoreItems past the
// last one.
long registry_enum_key(const RegistryKey& key, std::uint32_t index, std::wstring& name);
long registry_enum_value(const RegistryKey& key, std::uint32_t index, std::wstring& name);

// Value data helpers.
std::vector<std::uint8_t> registry_string_data(const std::wstring& text);
bool registry_data_to_string(const std::vector<std::uint8_t>& data, std::wstring& text);

}  // namespace tessel::platform
