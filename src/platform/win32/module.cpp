// The DLL's folder from its own path, and LoadStringW over its resources.
#include "platform/module.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Finds the module that contains this code by the address of one of its own functions, without
// raising its reference count. The folder and string lookups use that module, not the host
// program.
HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

std::wstring library_folder() {
  wchar_t file[MAX_PATH];
  DWORD n = GetModuleFileNameW(this_module(), file, MAX_PATH);
  // A result of MAX_PATH means that the path was cut off.
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring path(file, n);
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return path.substr(0, slash);
}

bool load_string(unsigned id, std::wstring& out) {
  const wchar_t* text = nullptr;
  // A buffer size of 0 makes LoadStringW return a pointer into the resource itself. That text need
  // not end in a zero, so it is copied by its length n.
  int n = LoadStringW(this_module(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || text == nullptr) return false;
  out.assign(text, static_cast<std::size_t>(n));
  return true;
}

}  // namespace tessel::platform
