// Reading a key of an INI file with GetPrivateProfileStringW's rules.
#pragma once

#include <string>

namespace tessel::platform {

// Copies the value of `key` in `section` of `file` (or `fallback` when it is missing, null
// counting as empty) into `buffer` of `size` characters, cut to size - 1 and zero-terminated.
// Section and key names match without regard to ASCII case; blanks around names and values are
// dropped, and a value in matching quotes loses them. Returns the number of characters stored.
unsigned get_private_profile_string(const wchar_t* section, const wchar_t* key,
                                    const wchar_t* fallback, wchar_t* buffer, unsigned size,
                                    const std::wstring& file);

}  // namespace tessel::platform
