#pragma once

#include <nlohmann/json_fwd.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

// The local enrollment commands: no lock, no network.
CommandReply get_enrollment_snapshot(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply forget_desktop_enrollment(state::DesktopState& state, const nlohmann::json& arguments);

// The pairing commands: one hosted call each, no lock; they run on the task pool.
CommandReply enroll_desktop_device(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply report_desktop_device_status(state::DesktopState& state,
                                          const nlohmann::json& arguments);

}  // namespace tindlemarsh::commands
