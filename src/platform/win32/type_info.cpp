// Windows: the type information comes from the type library that widl compiled into the
// module's TYPELIB resource 1, found by the module's own path. The member table is the POSIX
// build's; here only its interface identifier is used.
#include "platform/type_info.h"
#include "platform/win32/windows.h"

#include <oleauto.h>

namespace tessel::platform {

HRESULT load_type_info(const DispatchInterface& table, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(this_module(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(table.iid, out);
  lib->Release();
  return hr;
}

}  // namespace tessel::platform
