#pragma once

#include <ctime>
#include <optional>

namespace tindlemarsh::platform {

// A calendar time in the PC's time zone and how far that zone is ahead of UTC then.
struct LocalTime {
  std::tm calendar{};
  long utc_offset_seconds = 0;
};

// The instant a UTC calendar time names (fields out of range carry over, as timegm does), or
// nothing when the system cannot represent it.
std::optional<std::time_t> instant_of_utc(std::tm calendar);

// The PC's local calendar time at an instant, or nothing when the system cannot tell.
std::optional<LocalTime> local_time(std::time_t instant);

}  // namespace tindlemarsh::platform
