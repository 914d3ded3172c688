// The environment through getenv/setenv, names and values in UTF-8; values that are not keep
// their bytes as escapes (text.h), as paths do.
#include <cstdlib>

#include "platform/env.h"
#include "platform/text.h"

namespace tessel::platform {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const char* value = std::getenv(to_utf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return from_utf8_escaped(value);
}

bool set_environment_variable(const wchar_t* name, const std::optional<std::wstring>& value) {
  const std::string key = to_utf8(name);
  if (!value) return ::unsetenv(key.c_str()) == 0;
  std::string bytes;
  if (!to_utf8_escaped(*value, bytes)) return false;
  return ::setenv(key.c_str(), bytes.c_str(), 1) == 0;
}

}  // namespace tessel::platform
