#include "runtime/runtime_snapshot.h"

#include <algorithm>

#include "platform/identity.h"
#include "runtime/json_writer.h"

namespace tindlemarsh::runtime {
namespace {

using queue::EventLifecycle;

constexpr std::int64_t kSnapshotSchemaVersion = 2;
constexpr std::string_view kStorageMode = "encrypted_sqlite";
constexpr std::string_view kEncryptionStatus = "aes_256_gcm_os_credential_vault";

QueueCounts count_events(const std::vector<queue::QueuedEventView>& events) {
  QueueCounts counts;
  counts.total = static_cast<std::int64_t>(events.size());
  for (const auto& event : events) {
    switch (event.lifecycle) {
      case EventLifecycle::Queued:
        ++counts.queued;
        break;
      case EventLifecycle::HeldOffline:
        ++counts.held_offline;
        break;
      case EventLifecycle::Syncing:
        ++counts.syncing;
        break;
      case EventLifecycle::Synced:
        ++counts.synced;
        break;
      case EventLifecycle::Rejected:
        ++counts.rejected;
        break;
    }
  }
  counts.pending = counts.queued + counts.held_offline + counts.syncing;
  return counts;
}

void write_event(JsonWriter& json, const queue::QueuedEventView& event) {
  const auto& narrative = event.narrative_attachment;
  // clang-format off
  json.begin_object()
      .key("eventId").value(event.event_id)
      .key("sequence").value(event.sequence)
      .key("kind").value(event_kind_name(event.kind))
      .key("occurredAt").value(event.occurred_at)
      .key("workContext").value(event.work_context)
      .key("note").value(event.note)
      .key("lifecycle").value(queue::lifecycle_name(event.lifecycle))
      .key("attemptCount").value(event.attempt_count)
      .key("recoveryCount").value(event.recovery_count)
      .key("lastTransitionAt").value(event.last_transition_at)
      .key("lastError").value(event.last_error)
      .key("serverEventId").value(event.server_event_id)
      .key("serverStatus").value(event.server_status)
      .key("serverReceivedAt").value(event.server_received_at)
      .key("serverReviewReasonCodes").value(event.server_review_reason_codes)
      .key("narrativeAttachment").begin_object()
          .key("sourceReferenceId").value(narrative.source_reference_id)
          .key("sourceClass").value(narrative.source_class)
          .key("rawReferenceSchemaVersion").value(narrative.raw_reference_schema_version)
          .key("narrativeCapability").value(narrative.narrative_capability)
      .end_object()
      .end_object();
  // clang-format on
}

}  // namespace

WorkerRuntimeState replay_runtime_state(const std::vector<queue::QueuedEventView>& events) {
  WorkerRuntimeState state;
  for (const auto& event : events) {
    apply_event(state, event.kind, event.work_context, event.occurred_at);
  }
  return state;
}

queue::QueueResult<RuntimeSnapshot> build_runtime_snapshot(queue::QueueStore& store) {
  auto events = store.load_events();
  if (!events) return tl::unexpected(events.error());

  RuntimeSnapshot snapshot;
  snapshot.runtime = replay_runtime_state(*events);
  snapshot.queue_counts = count_events(*events);
  std::reverse(events->begin(), events->end());
  snapshot.events = std::move(*events);

  auto mode = store.read_network_mode();
  if (!mode) return tl::unexpected(mode.error());
  snapshot.network_mode = *mode;

  auto& metadata = snapshot.sync_metadata;
  for (auto [key, target] :
       {std::pair{"last_attempt_at", &metadata.last_attempt_at},
        std::pair{"last_successful_sync_at", &metadata.last_successful_sync_at},
        std::pair{"last_failure_at", &metadata.last_failure_at}}) {
    auto value = store.read_metadata(key);
    if (!value) return tl::unexpected(value.error());
    *target = std::move(*value);
  }
  return snapshot;
}

std::string to_json(const RuntimeSnapshot& snapshot) {
  const auto& runtime = snapshot.runtime;
  const auto& counts = snapshot.queue_counts;
  const auto& metadata = snapshot.sync_metadata;
  std::string out;
  out.reserve(1024 + snapshot.events.size() * 700);
  JsonWriter json(out);
  // clang-format off
  json.begin_object()
      .key("runtime").begin_object()
          .key("mode").value(runtime_mode_json_name(runtime.mode))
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
  for (const auto& event : snapshot.events) write_event(json, event);
  json.end_array()
      .key("schemaVersion").value(kSnapshotSchemaVersion)
      .key("storageMode").value(kStorageMode)
      .key("encryptionStatus").value(kEncryptionStatus)
      .key("platform").value(platform::kBuildPlatform)
      .key("narrativeCapability").value(queue::kFutureNotImplemented)
      .end_object();
  // clang-format on
  return out;
}

}  // namespace tindlemarsh::runtime
