// Local time from GetLocalTime.
#include "platform/clock.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Takes a single GetLocalTime reading, so the fields belong to one moment, and passes them on by
// position.
LocalTime local_time() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                   t.wMilliseconds};
}

}  // namespace tessel::platform
