// The parts of the registry layer that are the same on both targets: the key handle and the
// conversion of string values to and from the registry's byte form.
#include "platform/registry.h"

#include <utility>

#include "platform/text.h"

namespace tessel::platform {

void close_registry_handle(void* handle);  // the backend's RegCloseKey

RegistryKey::~RegistryKey() { reset(nullptr, false); }

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owned_(std::exchange(other.owned_, false)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    reset(nullptr, false);
    handle_ = std::exchange(other.handle_, nullptr);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void RegistryKey::reset(void* handle, bool owned) {
  if (handle_ != nullptr && owned_) close_registry_handle(handle_);
  handle_ = handle;
  owned_ = owned;
}

std::vector<std::uint8_t> registry_string_data(const std::wstring& text) {
  std::u16string units = to_utf16(text);
  std::vector<std::uint8_t> data;
  data.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

bool registry_data_to_string(const std::vector<std::uint8_t>& data, std::wstring& text) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  text = from_utf16(units);
  return data.size() % 2 == 0;
}

}  // namespace tessel::platform
