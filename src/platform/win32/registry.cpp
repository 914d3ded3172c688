// The registry on Windows: advapi32's calls, opened with the rights registration needs.
#include "platform/registry.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// Opens, reads, changes and deletes registry keys and values through RegistryKey objects. Callers
// start from registry_root and pass each key as the parent of the next. The operations return the
// Win32 error code directly, so ERROR_SUCCESS means success and GetLastError is not involved. An
// empty value name stands for the key's default value.
HKEY hkey(const RegistryKey& key) { return static_cast<HKEY>(key.handle()); }

}  // namespace

void close_registry_handle(void* handle) { RegCloseKey(static_cast<HKEY>(handle)); }

RegistryKey registry_root(RegistryRoot root) {
  HKEY h = HKEY_CLASSES_ROOT;
  switch (root) {
    case RegistryRoot::ClassesRoot: h = HKEY_CLASSES_ROOT; break;
    case RegistryRoot::CurrentUser: h = HKEY_CURRENT_USER; break;
    case RegistryRoot::LocalMachine: h = HKEY_LOCAL_MACHINE; break;
    case RegistryRoot::Users: h = HKEY_USERS; break;
    case RegistryRoot::CurrentConfig: h = HKEY_CURRENT_CONFIG; break;
  }
  RegistryKey key;
  // The predefined roots were not opened here, so they go in with false, where opened keys pass
  // true.
  key.reset(h, false);
  return key;
}

long registry_create_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out) {
  HKEY h = nullptr;
  // Opens the key if it exists and otherwise creates it together with missing parents. out changes
  // only on success.
  LONG rc = RegCreateKeyExW(hkey(parent), name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
  if (rc == ERROR_SUCCESS) out.reset(h, true);
  return rc;
}

long registry_open_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out) {
  HKEY h = nullptr;
  // Write access is requested as well, so a key that the caller may only read fails to open.
  LONG rc = RegOpenKeyExW(hkey(parent), name.c_str(), 0, KEY_READ | KEY_WRITE, &h);
  if (rc == ERROR_SUCCESS) out.reset(h, true);
  return rc;
}

long registry_set_value(const RegistryKey& key, const std::wstring& name, RegistryType type,
                        const std::vector<std::uint8_t>& data) {
  // The size is in bytes, and text data must already contain its terminating zero.
  return RegSetValueExW(hkey(key), name.empty() ? nullptr : name.c_str(), 0,
                        static_cast<DWORD>(type), data.data(), static_cast<DWORD>(data.size()));
}

long registry_query_value(const RegistryKey& key, const std::wstring& name, RegistryType& type,
                          std::vector<std::uint8_t>& data) {
  const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
  // Each round asks for the size and then fetches the data. Another process may enlarge the value
  // between the two calls, so the pair is repeated, but at most four times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD t = 0, size = 0;
    LONG rc = RegQueryValueExW(hkey(key), value_name, nullptr, &t, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(size);
    rc = RegQueryValueExW(hkey(key), value_name, nullptr, &t, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // it grew in between
    if (rc != ERROR_SUCCESS) return rc;
    // The value may also have shrunk in between; size now holds the bytes really received.
    data.resize(size);
    type = static_cast<RegistryType>(t);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

long registry_delete_value(const RegistryKey& key, const std::wstring& name) {
  return RegDeleteValueW(hkey(key), name.empty() ? nullptr : name.c_str());
}

long registry_delete_key(const RegistryKey& parent, const std::wstring& name) {
  // Fails while the key still has subkeys; registry_delete_tree handles those.
  return RegDeleteKeyW(hkey(parent), name.c_str());
}

long registry_delete_tree(const RegistryKey& parent, const std::wstring& name) {
  // RegDeleteTreeW empties the key it is given; the key itself goes afterwards.
  HKEY h = nullptr;
  // KEY_READ and KEY_WRITE do not include the DELETE right, which emptying the tree needs.
  LONG rc = RegOpenKeyExW(hkey(parent), name.c_str(), 0, KEY_READ | KEY_WRITE | DELETE, &h);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteTreeW(h, nullptr);
  // Closed before the result is checked, so a failure does not leak the handle. The key itself is
  // then kept, though some of its contents may be gone.
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return rc;
  return RegDeleteKeyW(hkey(parent), name.c_str());
}

long registry_enum_key(const RegistryKey& key, std::uint32_t index, std::wstring& name) {
  // Key names have at most 255 characters, plus the terminating zero.
  wchar_t buffer[256];
  DWORD size = 256;
  // Callers count index up from 0 until ERROR_NO_MORE_ITEMS. size goes in as the buffer's capacity
  // and comes back as the length without the zero.
  LONG rc = RegEnumKeyExW(hkey(key), index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) name.assign(buffer, size);
  return rc;
}

long registry_enum_value(const RegistryKey& key, std::uint32_t index, std::wstring& name) {
  // Value names can reach 16383 characters, far more than key names, so this buffer lives on the
  // heap.
  std::wstring buffer(16384, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  LONG rc = RegEnumValueW(hkey(key), index, buffer.data(), &size, nullptr, nullptr, nullptr,
                          nullptr);
  if (rc == ERROR_SUCCESS) name.assign(buffer.data(), size);
  return rc;
}

}  // namespace tessel::platform
