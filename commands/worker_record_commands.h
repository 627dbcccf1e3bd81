#pragma once

#include <nlohmann/json_fwd.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

// Asks the worker where to save their record, then writes every stored event there as CSV.
// Answers {"saved":true,"fileName":…} or, when the worker cancelled, {"saved":false,
// "fileName":null}. The queue lock is held only while the events are read, never while the
// dialog is open.
CommandReply export_worker_record(state::DesktopState& state, const nlohmann::json& arguments);

// Whether the program opens when the worker signs in, and the switch for it (argument `enabled`).
// Both answer {"enabled":…} as it now is.
CommandReply get_autostart(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply set_autostart(state::DesktopState& state, const nlohmann::json& arguments);

}  // namespace tindlemarsh::commands
