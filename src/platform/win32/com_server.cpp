// The DLL's path and resources, the thread locale, and oleaut32's type-library registration.
#include "platform/com_server.h"
#include "platform/text.h"
#include "platform/win32/windows.h"

#include <oleauto.h>

namespace tessel::platform {

// Gives the module's own path, its embedded registry scripts, the thread's locale and type-library
// registration. Registering works on the path it is given, while unregistering loads the library
// found at module_path and reads from it the identity to remove.
std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(this_module(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result that fills the buffer was truncated, so only a shorter one is complete. The buffer
    // doubles from 260 units, and 33280 is the last size tried.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

bool load_registry_script(unsigned id, std::wstring& text) {
  HMODULE module = this_module();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  // The length comes from the resource itself, as its bytes need not end in a zero.
  DWORD size = SizeofResource(module, resource);
  const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr) return false;
  // The scripts are 8-bit text, as the resource compiler stores a file it is given.
  text = from_ansi(std::string_view(bytes, size));
  return true;
}

unsigned long thread_locale() { return GetThreadLocale(); }
void set_thread_locale(unsigned long lcid) { SetThreadLocale(static_cast<LCID>(lcid)); }

HRESULT register_type_library(const std::wstring& path) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE only loads the library; registering is left to the explicit call below.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  std::wstring copy = path;  // RegisterTypeLib takes a writable string
  hr = RegisterTypeLib(library, copy.data(), nullptr);
  library->Release();
  return hr;
}

HRESULT unregister_type_library() {
  std::wstring path = module_path();
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  TLIBATTR* attr = nullptr;
  hr = library->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                           attr->syskind);
    // The attributes belong to the library, so they go back to it before it is released.
    library->ReleaseTLibAttr(attr);
  }
  library->Release();
  return hr;
}

}  // namespace tessel::platform
