// The one header of the library that includes <windows.h>, with the macros it needs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tessel::platform {
// The module (DLL, or the program a static build is linked into) that holds this code.
HMODULE this_module();
}  // namespace tessel::platform
