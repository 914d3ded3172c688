// The re-entrant lock over a Win32 critical section.
#include "platform/lock.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {
// Keeps a Win32 critical section in the lock object's own bytes, from constructor to destructor.
// The owning thread may lock again, and must unlock once for each successful lock or try_lock.
CRITICAL_SECTION* section_of(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() { InitializeCriticalSection(section_of(storage_)); }
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(section_of(storage_)); }
void RecursiveLock::lock() { EnterCriticalSection(section_of(storage_)); }
// Never waits; it also succeeds when the calling thread already holds the lock.
bool RecursiveLock::try_lock() { return TryEnterCriticalSection(section_of(storage_)) != 0; }
void RecursiveLock::unlock() { LeaveCriticalSection(section_of(storage_)); }

}  // namespace tessel::platform
