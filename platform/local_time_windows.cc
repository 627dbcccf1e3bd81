#include "platform/local_time.h"

namespace tindlemarsh::platform {

std::optional<std::time_t> instant_of_utc(std::tm calendar) {
  const std::time_t instant = ::_mkgmtime(&calendar);
  if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
  return instant;
}

std::optional<LocalTime> local_time(std::time_t instant) {
  LocalTime local;
  if (::localtime_s(&local.calendar, &instant) != 0) return std::nullopt;
  // The C runtime has no offset field: the local calendar read back as UTC, less the instant.
  std::tm as_utc = local.calendar;
  const std::time_t shifted = ::_mkgmtime(&as_utc);
  if (shifted == static_cast<std::time_t>(-1)) return std::nullopt;
  local.utc_offset_seconds = static_cast<long>(shifted - instant);
  return local;
}

}  // namespace tindlemarsh::platform
