/*
 * Turns what the queue store holds into the picture the interface receives and writes that picture
 * as JSON. build_runtime_snapshot copies the state, counts and metadata out of the store's mirror
 * but borrows the events, so a snapshot has to be used before the queue next changes. to_json
 * writes the fixed members around an event list that comes ready-made from the queue; the result
 * shares ownership of that text and can be kept longer than the snapshot.
 */
#include "runtime/runtime_snapshot.h"

#include <utility>

#include "platform/identity.h"
#include "support/json_writer.h"

namespace tindlemarsh::runtime {
namespace {

using queue::EventLifecycle;

constexpr std::int64_t kSnapshotSchemaVersion = 2;
constexpr std::string_view kStorageMode = "encrypted_sqlite";
constexpr std::string_view kEncryptionStatus = "aes_256_gcm_os_credential_vault";

// Pending is the sum of queued, held offline and syncing, so synced and rejected events are left
// out. With 2 queued and 1 of each other lifecycle, total is 6 and pending is 2 + 1 + 1 = 4.
QueueCounts count_events(const queue::QueueMirror& queue) {
  QueueCounts counts;
  counts.total = static_cast<std::int64_t>(queue.events().size());
  counts.queued = queue.count(EventLifecycle::Queued);
  counts.held_offline = queue.count(EventLifecycle::HeldOffline);
  counts.syncing = queue.count(EventLifecycle::Syncing);
  counts.synced = queue.count(EventLifecycle::Synced);
  counts.rejected = queue.count(EventLifecycle::Rejected);
  counts.pending = counts.queued + counts.held_offline + counts.syncing;
  return counts;
}

}  // namespace

// Starts from the default state, which is also the result for no events. Each event acts on what
// the ones before it left, so another order could give another state.
model::WorkerRuntimeState replay_runtime_state(const std::vector<queue::QueuedEventView>& events) {
  model::WorkerRuntimeState state;
  for (const auto& event : events) {
    model::apply_event(state, event.kind, event.work_context, event.occurred_at);
  }
  return state;
}

queue::QueueResult<RuntimeSnapshot> build_runtime_snapshot(queue::QueueStore& store) {
  auto mirror = store.mirror();
  if (!mirror) return tl::unexpected(mirror.error());
  const queue::QueueMirror& queue = **mirror;

  RuntimeSnapshot snapshot;
  snapshot.runtime = queue.runtime();
  snapshot.events = queue.events();
  snapshot.events_json = queue.events_json();
  snapshot.queue_counts = count_events(queue);
  snapshot.network_mode = queue.metadata.network_mode;
  snapshot.sync_metadata = {queue.metadata.last_attempt_at, queue.metadata.last_successful_sync_at,
                            queue.metadata.last_failure_at};
  return snapshot;
}

support::PiecedText to_json(const RuntimeSnapshot& snapshot) {
  const auto& runtime = snapshot.runtime;
  const auto& counts = snapshot.queue_counts;
  const auto& metadata = snapshot.sync_metadata;
  support::PiecedText answer;
  std::string out;
  // The writer appends to out and tracks the nesting itself, so out can be emptied into the answer
  // midway and the closing brackets still come out right.
  support::JsonWriter json(out);
  // clang-format off
  json.begin_object()
      .key("runtime").begin_object()
          .key("mode").value(model::runtime_mode_json_name(runtime.mode))
          .key("workContext").value(runtime.work_context)
          .key("activeSince").value(runtime.active_since)
          .key("sessionStartedAt").value(runtime.session_started_at)
      .end_object()
      .key("networkMode").value(queue::network_mode_name(snapshot.network_mode))
      .key("queueCounts").begin_object()
          .key("total").value(counts.total)
          .key("pending").value(counts.pending)
          .key("queued").value(counts.queued)
          .key("heldOffline").value(counts.held_offline)
          .key("syncing").value(counts.syncing)
          .key("synced").value(counts.synced)
          .key("rejected").value(counts.rejected)
      .end_object()
      .key("syncMetadata").begin_object()
          .key("lastAttemptAt").value(metadata.last_attempt_at)
          .key("lastSuccessfulSyncAt").value(metadata.last_successful_sync_at)
          .key("lastFailureAt").value(metadata.last_failure_at)
      .end_object()
      .key("events").begin_array();
  // Newest first, each as written when it last changed, in one piece.
  answer.append(std::exchange(out, {}));
  // The list bypasses the writer and becomes a piece of its own between head and tail, which is
  // what lets its bytes be shared.
  answer.append_list("events", snapshot.events_json);
  json.end_array()
      .key("schemaVersion").value(kSnapshotSchemaVersion)
      .key("storageMode").value(kStorageMode)
      .key("encryptionStatus").value(kEncryptionStatus)
      .key("platform").value(platform::kBuildPlatform)
      .key("narrativeCapability").value(queue::kFutureNotImplemented)
      .end_object();
  // clang-format on
  answer.append(std::move(out));
  return answer;
}

}  // namespace tindlemarsh::runtime
