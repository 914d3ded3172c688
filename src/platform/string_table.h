// The library's string table; resources/tessel.rc holds the same entries for Windows.
#pragma once

namespace tessel::platform {

struct StringTableEntry {
  unsigned id;
  const wchar_t* text;
};

inline constexpr StringTableEntry kStringTable[] = {
    {100, L"Tessel"},
};

}  // namespace tessel::platform
