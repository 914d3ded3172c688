// Reading registry keys back in tests: a key's whole subtree as sorted lines of text, so that
// two registrations can be compared and a listing checked at a glance.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace tessel_test {

// "path" for a key, "path\[name] = type:data" for a value (the default value's name is empty,
// strings are shown as text, other data as hex), all paths below `path`. Empty when the key
// does not exist.
std::vector<std::string> registry_listing(tessel::platform::RegistryRoot root,
                                          const std::wstring& path);

bool registry_key_exists(tessel::platform::RegistryRoot root, const std::wstring& path);
// The string value `name` of the key at `path` ("" for the default); false when absent.
bool registry_string(tessel::platform::RegistryRoot root, const std::wstring& path,
                     const std::wstring& name, std::wstring& value);

}  // namespace tessel_test
