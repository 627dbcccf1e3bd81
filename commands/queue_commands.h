#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/desktop_state.h"
#include "commands/command_reply.h"

namespace tindlemarsh::commands {

// The synchronous queue commands; each answers with the runtime snapshot built after its change,
// under the same hold of the lock.
CommandReply get_runtime_snapshot(app::DesktopState& state, const nlohmann::json& arguments);
CommandReply record_worker_event(app::DesktopState& state, const nlohmann::json& arguments);
CommandReply set_network_mode(app::DesktopState& state, const nlohmann::json& arguments);
CommandReply run_recovery_simulation(app::DesktopState& state, const nlohmann::json& arguments);

}  // namespace tindlemarsh::commands
