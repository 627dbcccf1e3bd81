#pragma once

#include <windows.h>

#include <optional>

namespace tindlemarsh::platform::windows {

// Makes local_time() read `zone` in place of the PC's setting, and the PC's setting again when
// given nothing: tests need a known zone, and Windows has no per-process one.
void use_time_zone_for_testing(const std::optional<DYNAMIC_TIME_ZONE_INFORMATION>& zone);

}  // namespace tindlemarsh::platform::windows
