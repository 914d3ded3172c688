// The process environment, read and written by name.
#pragma once

#include <optional>
#include <string>

namespace tessel::platform {

// The value of `name`, or nothing when the variable is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

// Sets `name` to `value` for this process and the programs it starts; no value removes the
// variable. Returns false when the system refuses.
bool set_environment_variable(const wchar_t* name, const std::optional<std::wstring>& value);

}  // namespace tessel::platform
