// The COM server's platform needs on POSIX: the binary's path from dladdr, the registry
// scripts compiled in (resources/*.rgs, see src/CMakeLists.txt), a per-thread locale that only
// registration reads, and type-library registration as the keys RegisterTypeLib writes.
#include <dlfcn.h>

#include <tessel/filer.h>

#include "platform/com_server.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/registry_scripts.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

// Each thread has its own value, so set_thread_locale() affects only its caller.
thread_local unsigned long t_locale = 0x0409;

// What the type library says of itself (resources/TesselLib.idl).
constexpr const wchar_t* kTypeLibraryHelp = L"TesselLib 1.0 \u7C7B\u578B\u5E93";
constexpr const wchar_t* kInterfaceName = L"IQvFiler";
// The standard automation marshaler, for a dual interface.
constexpr const wchar_t* kAutomationMarshaler = L"{00020424-0000-0000-C000-000000000046}";

// An empty name stands for the key's default value.
long set_string(const RegistryKey& key, const std::wstring& name, const std::wstring& value) {
  return registry_set_value(key, name, RegistryType::String, registry_string_data(value));
}

HRESULT from_win32(long code) {
  // Packs the low 16 bits of the error into a failure HRESULT: 5 becomes 0x80070005.
  return code == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (code & 0xFFFF));
}

}  // namespace

std::wstring module_path() {
  Dl_info info{};
  // Passes this function's own address, so dladdr names the binary that contains this code, be it
  // a shared library or the program. The result is empty when no binary is found.
  if (dladdr(reinterpret_cast<void*>(&module_path), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return from_utf8(info.dli_fname);
}

// `text` is changed only when a script with this id exists.
bool load_registry_script(unsigned id, std::wstring& text) {
  for (const auto& script : kRegistryScripts) {
    if (script.id == id) {
      text = from_utf8(script.text);
      return true;
    }
  }
  return false;
}

unsigned long thread_locale() { return t_locale; }
void set_thread_locale(unsigned long lcid) { t_locale = lcid; }

// Writes the version key with its subkeys, then the interface key that points back to the library
// by its id. Each chain stops at the first call that fails, and rc holds that call's error; keys
// written before it remain.
HRESULT register_type_library(const std::wstring& path) {
  RegistryKey root = registry_root(RegistryRoot::ClassesRoot);
  const std::wstring libid = guid_to_text(LIBID_TesselLib);
  RegistryKey version;
  long rc = registry_create_key(root, L"TypeLib\\" + libid + L"\\1.0", version);
  if (rc != 0) return from_win32(rc);
  RegistryKey win64, flags, helpdir;
  // "/opt/t/lib.so" gives "/opt/t"; a path without a slash gives an empty folder.
  std::wstring folder = path.substr(0, path.find_last_of(L'/') == std::wstring::npos
                                           ? 0
                                           : path.find_last_of(L'/'));
  if ((rc = set_string(version, L"", kTypeLibraryHelp)) != 0 ||
      (rc = registry_create_key(version, L"0\\win64", win64)) != 0 ||
      (rc = set_string(win64, L"", path)) != 0 ||
      (rc = registry_create_key(version, L"FLAGS", flags)) != 0 ||
      (rc = set_string(flags, L"", L"0")) != 0 ||
      (rc = registry_create_key(version, L"HELPDIR", helpdir)) != 0 ||
      (rc = set_string(helpdir, L"", folder)) != 0)
    return from_win32(rc);
  RegistryKey iface, stub32, stub, lib;
  if ((rc = registry_create_key(root, L"Interface\\" + guid_to_text(IID_IQvFiler), iface)) != 0 ||
      (rc = set_string(iface, L"", kInterfaceName)) != 0 ||
      (rc = registry_create_key(iface, L"ProxyStubClsid32", stub32)) != 0 ||
      (rc = set_string(stub32, L"", kAutomationMarshaler)) != 0 ||
      (rc = registry_create_key(iface, L"ProxyStubClsid", stub)) != 0 ||
      (rc = set_string(stub, L"", kAutomationMarshaler)) != 0 ||
      (rc = registry_create_key(iface, L"TypeLib", lib)) != 0 ||
      (rc = set_string(lib, L"", libid)) != 0 ||
      (rc = set_string(lib, L"Version", L"1.0")) != 0)
    return from_win32(rc);
  return S_OK;
}

HRESULT unregister_type_library() {
  RegistryKey root = registry_root(RegistryRoot::ClassesRoot);
  const std::wstring libid = guid_to_text(LIBID_TesselLib);
  RegistryKey typelib;
  long rc = registry_open_key(root, L"TypeLib\\" + libid, typelib);
  // A library that is not registered counts as success, so unregistering twice does no harm.
  if (rc == registry_error::kFileNotFound) return S_OK;
  if (rc != 0) return from_win32(rc);
  rc = registry_delete_tree(typelib, L"1.0");
  std::wstring other;
  // Failing to list a first subkey is taken to mean that no other version is registered. Only then
  // is the library's own key deleted below; otherwise it stays for the others.
  bool empty = registry_enum_key(typelib, 0, other) != 0;
  // Lets go of the key before it is deleted through its parent.
  typelib = RegistryKey();
  if (empty) registry_delete_key(root, L"TypeLib\\" + libid);
  // Tried even when deleting the version failed, so that one error does not keep the interface key
  // in place.
  long rc2 = registry_delete_tree(root, L"Interface\\" + guid_to_text(IID_IQvFiler));
  // The first real error wins, and a missing key is not one: 5 then 0 reports 5, not found then 5
  // reports 5, and not found twice is S_OK.
  if (rc == 0 || rc == registry_error::kFileNotFound) rc = rc2;
  return rc == 0 || rc == registry_error::kFileNotFound ? S_OK : from_win32(rc);
}

}  // namespace tessel::platform
