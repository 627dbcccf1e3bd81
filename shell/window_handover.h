#pragma once

#include <string_view>

namespace tindlemarsh::shell {

// Asks the window that holds `application_id` on this desktop session (see
// ShellSettings::desktop_id) to come to the front. True once the request is on its way;
// false when no window of the session holds the identifier, or there is no session bus.
bool hand_over_to_running_window(std::string_view application_id);

}  // namespace tindlemarsh::shell
