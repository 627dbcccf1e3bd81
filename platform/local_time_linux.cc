/*
 * Converts between instants and calendar times through the C library, whose local conversion also
 * supplies the offset from UTC; a reported failure becomes an empty result.
 */
#include "platform/local_time.h"

namespace tindlemarsh::platform {

std::optional<std::time_t> instant_of_utc(std::tm calendar) {
  const std::time_t instant = ::timegm(&calendar);
  if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
  return instant;
}

std::optional<LocalTime> local_time(std::time_t instant) {
  LocalTime local;
  if (::localtime_r(&instant, &local.calendar) == nullptr) return std::nullopt;
  local.utc_offset_seconds = local.calendar.tm_gmtoff;
  return local;
}

}  // namespace tindlemarsh::platform
