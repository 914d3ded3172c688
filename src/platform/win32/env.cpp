// The environment through GetEnvironmentVariableW/SetEnvironmentVariableW.
#include "platform/env.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

bool set_environment_variable(const wchar_t* name, const std::optional<std::wstring>& value) {
  return SetEnvironmentVariableW(name, value ? value->c_str() : nullptr) != 0;
}

}  // namespace tessel::platform
