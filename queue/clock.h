#pragma once

#include <chrono>
#include <string>

namespace tindlemarsh::queue {

// RFC 3339 UTC text with exactly three fractional digits and "Z", e.g. 2025-01-31T08:15:00.250Z.
std::string format_rfc3339_millis(std::chrono::system_clock::time_point time);
std::string utc_now_rfc3339();

}  // namespace tindlemarsh::queue
