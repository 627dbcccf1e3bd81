#pragma once

#include <nlohmann/json_fwd.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

// Delivers up to 100 queued events: claims them under the queue lock, exchanges them with the
// hosted service without it, then applies the receipts or releases the batch under the lock
// again, whichever way the exchange ended (a failure, an exception, a cancelled transfer). Runs
// on the task pool.
CommandReply sync_worker_events(state::DesktopState& state, const nlohmann::json& arguments);

}  // namespace tindlemarsh::commands
