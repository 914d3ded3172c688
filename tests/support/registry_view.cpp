// Registry listings for the tests.
#include "support/registry_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace tessel_test {
namespace {

using namespace tessel::platform;

// Turns a registry subtree into text lines by walking it depth first, one line for each key and
// each value it can read, and sorts them at the end so that enumeration order doesn't matter. The
// two smaller lookups open a single key and answer from it alone. The platform calls return 0 for
// success, and the enumeration loops stop at the first other result.
std::string describe(RegistryType type, const std::vector<std::uint8_t>& data) {
  if (type == RegistryType::String || type == RegistryType::ExpandString) {
    std::wstring text;
    registry_data_to_string(data, text);
    return (type == RegistryType::String ? "s:" : "e:") + to_utf8(text);
  }
  // Other types show their number and two hex digits per byte: type 4 with bytes 01 00 00 00 gives
  // "4:01000000".
  std::string out = std::to_string(static_cast<unsigned>(type)) + ":";
  char hex[3];
  for (auto b : data) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

void walk(const RegistryKey& key, const std::string& path, std::vector<std::string>& out) {
  out.push_back(path);
  std::wstring name;
  for (std::uint32_t i = 0; registry_enum_value(key, i, name) == 0; ++i) {
    RegistryType type;
    std::vector<std::uint8_t> data;
    if (registry_query_value(key, name, type, data) == 0)
      out.push_back(path + "\\[" + to_utf8(name) + "] = " + describe(type, data));
  }
  // The names are gathered first, so enumeration by index is finished before any child is opened.
  std::vector<std::wstring> subkeys;
  for (std::uint32_t i = 0; registry_enum_key(key, i, name) == 0; ++i) subkeys.push_back(name);
  for (const auto& sub : subkeys) {
    RegistryKey child;
    // A child writes its own path line, so one that can't be opened leaves no trace in the
    // listing.
    if (registry_open_key(key, sub, child) == 0) walk(child, path + "\\" + to_utf8(sub), out);
  }
}

}  // namespace

std::vector<std::string> registry_listing(RegistryRoot root, const std::wstring& path) {
  std::vector<std::string> out;
  RegistryKey key;
  if (registry_open_key(registry_root(root), path, key) != 0) return out;
  walk(key, to_utf8(path), out);
  std::sort(out.begin(), out.end());
  return out;
}

bool registry_key_exists(RegistryRoot root, const std::wstring& path) {
  RegistryKey key;
  return registry_open_key(registry_root(root), path, key) == 0;
}

bool registry_string(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                     std::wstring& value) {
  RegistryKey key;
  if (registry_open_key(registry_root(root), path, key) != 0) return false;
  RegistryType type;
  std::vector<std::uint8_t> data;
  // An expandable string counts as a mismatch too, and value is left untouched in that case.
  if (registry_query_value(key, name, type, data) != 0 || type != RegistryType::String)
    return false;
  return registry_data_to_string(data, value);
}

}  // namespace tessel_test
