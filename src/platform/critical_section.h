// Critical sections for data the library exports as a CRITICAL_SECTION (see <tessel/win32.h>):
// kernel32's on Windows, the re-entrant mutex of win32.h elsewhere.
#pragma once

#include <tessel/win32.h>

namespace tessel::platform {

void initialize_critical_section(CRITICAL_SECTION* section);
void delete_critical_section(CRITICAL_SECTION* section);

}  // namespace tessel::platform
