// Element names at the COM boundary: OLECHAR is a 16-bit unit on every target (wchar_t on
// Windows, char16_t elsewhere); inside, names are std::u16string.
#pragma once

#include <string>
#include <string_view>

#include "platform/storage.h"

namespace tessel::storage {

static_assert(sizeof(OLECHAR) == sizeof(char16_t), "OLECHAR is a UTF-16 code unit");

// A null name gives an empty view.
inline std::u16string_view ole_view(const OLECHAR* name) {
  if (name == nullptr) return {};
  return std::u16string_view(reinterpret_cast<const char16_t*>(name));
}

inline const OLECHAR* ole_ptr(const std::u16string& name) {
  return reinterpret_cast<const OLECHAR*>(name.c_str());
}

}  // namespace tessel::storage
