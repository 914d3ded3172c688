// Critical sections on Windows: kernel32's own.
#include "platform/critical_section.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

void initialize_critical_section(CRITICAL_SECTION* section) { ::InitializeCriticalSection(section); }
void delete_critical_section(CRITICAL_SECTION* section) { ::DeleteCriticalSection(section); }

}  // namespace tessel::platform
