// CLSIDFromProgID over the in-process registry, with ole32's results: CO_E_CLASSSTRING for a
// ProgID that is not registered, E_INVALIDARG for null arguments.
#include "platform/com_progid.h"

#include <string>

#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using namespace tessel::platform;

bool read_default(const std::wstring& path, std::wstring& value) {
  RegistryKey key;
  if (registry_open_key(registry_root(RegistryRoot::ClassesRoot), path, key) != 0) return false;
  RegistryType type;
  std::vector<std::uint8_t> data;
  if (registry_query_value(key, L"", type, data) != 0 || type != RegistryType::String)
    return false;
  return registry_data_to_string(data, value);
}

}  // namespace

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (progid == nullptr || clsid == nullptr) return E_INVALIDARG;
  std::u16string units;
  for (const OLECHAR* p = progid; *p != 0; ++p) units.push_back(*p);
  std::wstring name = from_utf16(units);
  if (name.empty() || name.size() > 255 || name.find(L'\\') != std::wstring::npos)
    return CO_E_CLASSSTRING;
  std::wstring text;
  if (!read_default(name + L"\\CLSID", text)) {
    // A version-independent ProgID may name only its current version.
    std::wstring current;
    if (!read_default(name + L"\\CurVer", current) || current.find(L'\\') != std::wstring::npos ||
        !read_default(current + L"\\CLSID", text))
      return CO_E_CLASSSTRING;
  }
  GUID guid;
  if (!guid_from_text(text, guid)) return CO_E_CLASSSTRING;
  *clsid = guid;
  return S_OK;
}
