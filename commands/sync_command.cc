#include "commands/sync_command.h"

#include "commands/dispatcher.h"
#include "commands/queue_lock.h"
#include "hosted/work_event_sync.h"
#include "runtime/runtime_snapshot.h"

namespace tindlemarsh::commands {
namespace {

// The exchange's outcome as a value, also when it throws: the claimed batch must go back to the
// queue on every way out.
tl::expected<queue::DesktopSyncResponse, std::string> run_exchange(
    state::EnrollmentSide& enrollment, const std::vector<queue::DesktopSyncEvent>& claimed) {
  try {
    auto exchanged = hosted::exchange_work_events(enrollment.hosted, enrollment.store, claimed);
    if (!exchanged) return tl::unexpected(exchanged.error().display_text());
    return std::move(*exchanged);
  } catch (...) {
    // What the command would answer had it thrown; a batch released that way carries it.
    return tl::unexpected(ended_unexpectedly_message("sync_worker_events"));
  }
}

}  // namespace

CommandReply sync_worker_events(state::DesktopState& state, const nlohmann::json&) {
  std::vector<queue::DesktopSyncEvent> claimed;
  {
    auto access = lock_queue(state);
    if (!access) return CommandReply::failure(access.error());
    auto batch = access->store().claim_events_for_sync(queue::kSyncBatchLimit);
    if (!batch) return CommandReply::failure(batch.error());
    claimed = std::move(*batch);
  }

  // No lock while the service is asked: the worker can go on recording.
  auto exchanged = run_exchange(state.enrollment, claimed);

  auto access = lock_queue(state);
  if (!access) return CommandReply::failure(access.error());
  auto& store = access->store();
  // Returns the batch to the queue; a failure to record the failure is not reported, the first
  // failure is the answer.
  const auto release = [&store](const std::string& message) {
    (void)store.record_sync_failure(message);
    return CommandReply::failure(message);
  };
  if (!exchanged) return release(exchanged.error());
  if (auto applied = store.apply_sync_receipts(*exchanged); !applied) {
    return release(applied.error().display_text());
  }
  auto snapshot = runtime::build_runtime_snapshot(store);
  if (!snapshot) return release(snapshot.error().display_text());
  return CommandReply::success(runtime::to_json(*snapshot));
}

}  // namespace tindlemarsh::commands
