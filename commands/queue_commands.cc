/*
 * Runs queue commands that share one kind of reply, a snapshot of the store as it stands after the
 * change. A command with arguments decodes them first, so bad input is refused without waiting for
 * the lock, then hands its change to a shared helper as a callable. The helper keeps its access to
 * the queue until it returns, so no other command can slip in between the change and the snapshot.
 */
#include "commands/queue_commands.h"

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "commands/queue_lock.h"
#include "runtime/record_worker_event.h"
#include "runtime/runtime_snapshot.h"

namespace tindlemarsh::commands {
namespace {

// Locks, runs the change, then answers with the snapshot; when only the snapshot fails, the
// change stays and its error is the reply.
template <typename Change>
CommandReply change_then_snapshot(state::DesktopState& state, Change change) {
  auto access = lock_queue(state);
  if (!access) return CommandReply::failure(access.error());
  // A failed change answers with its own error, and no snapshot is built.
  if (auto changed = change(access->store()); !changed) {
    return CommandReply::failure(changed.error());
  }
  auto snapshot = runtime::build_runtime_snapshot(access->store());
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(runtime::to_json(*snapshot));
}

}  // namespace

CommandReply get_runtime_snapshot(state::DesktopState& state, const nlohmann::json&) {
  // Reading is passed as a change that does nothing and succeeds, so it meets the same lock and
  // poison check.
  return change_then_snapshot(state,
                              [](queue::QueueStore&) -> queue::QueueResult<void> { return {}; });
}

CommandReply record_worker_event(state::DesktopState& state, const nlohmann::json& arguments) {
  auto input = decode_record_input(arguments, "record_worker_event");
  if (!input) return CommandReply::failure(input.error());
  // Capturing by reference works because the helper calls the change before it returns.
  return change_then_snapshot(
      state, [&](queue::QueueStore& store) { return runtime::record_worker_event(store, *input); });
}

CommandReply set_network_mode(state::DesktopState& state, const nlohmann::json& arguments) {
  auto mode = decode_network_mode(arguments, "set_network_mode");
  if (!mode) return CommandReply::failure(mode.error());
  return change_then_snapshot(
      state, [&](queue::QueueStore& store) { return store.set_network_mode(*mode); });
}

CommandReply run_recovery_simulation(state::DesktopState& state, const nlohmann::json&) {
  return change_then_snapshot(
      state, [](queue::QueueStore& store) { return store.run_recovery_simulation(); });
}

void open_history_ahead(state::DesktopState& state) {
  auto access = lock_queue(state);
  if (access) (void)access->store().mirror();
}

}  // namespace tindlemarsh::commands
