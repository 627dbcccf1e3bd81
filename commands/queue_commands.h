#pragma once

#include <nlohmann/json_fwd.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

// The synchronous queue commands; each answers with the runtime snapshot built after its change,
// under the same hold of the lock.
CommandReply get_runtime_snapshot(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply record_worker_event(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply set_network_mode(state::DesktopState& state, const nlohmann::json& arguments);
CommandReply run_recovery_simulation(state::DesktopState& state, const nlohmann::json& arguments);

// Opens every stored event ahead of the first command that shows them, under the lock, so that a
// command asking meanwhile waits only for what is left. A failure is left for that command to
// meet and report.
void open_history_ahead(state::DesktopState& state);

}  // namespace tindlemarsh::commands
