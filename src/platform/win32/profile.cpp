// INI lookups through GetPrivateProfileStringW.
#include "platform/profile.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Looks up one INI value and returns the characters copied, without the terminating zero; a
// missing key yields the fallback, and a long value is cut to fit.
unsigned get_private_profile_string(const wchar_t* section, const wchar_t* key,
                                    const wchar_t* fallback, wchar_t* buffer, unsigned size,
                                    const std::wstring& file) {
  return GetPrivateProfileStringW(section, key, fallback, buffer, size, file.c_str());
}

}  // namespace tessel::platform
