// Local time from clock_gettime and localtime_r.
#include <ctime>

#include "platform/clock.h"

namespace tessel::platform {

LocalTime local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; tm_wday stays 0 for Sunday.
  // Nanoseconds are cut, not rounded: 987654321 gives 987.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_wday, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace tessel::platform
