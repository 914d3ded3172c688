// The local wall-clock time, as GetLocalTime gives it.
#pragma once

namespace tessel::platform {

struct LocalTime {
  int year;
  int month;  // 1-12
  int day_of_week;  // 0 = Sunday
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

LocalTime local_time();

}  // namespace tessel::platform
