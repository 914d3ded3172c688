// Critical sections on POSIX: the re-entrant mutex that <tessel/win32.h> lays into the struct.
#include "platform/critical_section.h"

namespace tessel::platform {

void initialize_critical_section(CRITICAL_SECTION* section) { InitializeCriticalSection(section); }
void delete_critical_section(CRITICAL_SECTION* section) { DeleteCriticalSection(section); }

}  // namespace tessel::platform
