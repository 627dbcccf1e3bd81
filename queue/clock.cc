/*
 * Turns system clock times into fixed-width UTC text by splitting the time into a day and a time
 * of day, both cut to whole milliseconds.
 */
#include "queue/clock.h"

#include <cstdio>

namespace tindlemarsh::queue {

std::string format_rfc3339_millis(std::chrono::system_clock::time_point time) {
  // The calendar of <chrono>, the same on every system (no gmtime_r on Windows).
  using namespace std::chrono;
  // floor rounds towards the past, so one millisecond before the epoch becomes 23:59:59.999 of the
  // previous day instead of a negative time.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date(day);
  const hh_mm_ss clock(millis - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

std::string utc_now_rfc3339() { return format_rfc3339_millis(std::chrono::system_clock::now()); }

}  // namespace tindlemarsh::queue
