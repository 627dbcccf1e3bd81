#include "runtime/runtime_snapshot.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/identity.h"

namespace tindlemarsh::runtime {
namespace {

using Json = nlohmann::ordered_json;
using queue::EventLifecycle;

constexpr std::int64_t kSnapshotSchemaVersion = 2;
constexpr std::string_view kStorageMode = "encrypted_sqlite";
constexpr std::string_view kEncryptionStatus = "aes_256_gcm_os_credential_vault";

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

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

Json event_json(const queue::QueuedEventView& event) {
  const auto& narrative = event.narrative_attachment;
  return Json{
      {"eventId", event.event_id},
      {"sequence", event.sequence},
      {"kind", event_kind_name(event.kind)},
      {"occurredAt", event.occurred_at},
      {"workContext", optional_text(event.work_context)},
      {"note", optional_text(event.note)},
      {"lifecycle", queue::lifecycle_name(event.lifecycle)},
      {"attemptCount", event.attempt_count},
      {"recoveryCount", event.recovery_count},
      {"lastTransitionAt", event.last_transition_at},
      {"lastError", optional_text(event.last_error)},
      {"serverEventId", optional_text(event.server_event_id)},
      {"serverStatus", optional_text(event.server_status)},
      {"serverReceivedAt", optional_text(event.server_received_at)},
      {"serverReviewReasonCodes", event.server_review_reason_codes},
      {"narrativeAttachment",
       {
           {"sourceReferenceId", narrative.source_reference_id},
           {"sourceClass", narrative.source_class},
           {"rawReferenceSchemaVersion", narrative.raw_reference_schema_version},
           {"narrativeCapability", narrative.narrative_capability},
       }},
  };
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
  Json events = Json::array();
  for (const auto& event : snapshot.events) events.push_back(event_json(event));
  const Json json = {
      {"runtime",
       {
           {"mode", runtime_mode_json_name(runtime.mode)},
           {"workContext", optional_text(runtime.work_context)},
           {"activeSince", optional_text(runtime.active_since)},
           {"sessionStartedAt", optional_text(runtime.session_started_at)},
       }},
      {"networkMode", queue::network_mode_name(snapshot.network_mode)},
      {"queueCounts",
       {
           {"total", counts.total},
           {"pending", counts.pending},
           {"queued", counts.queued},
           {"heldOffline", counts.held_offline},
           {"syncing", counts.syncing},
           {"synced", counts.synced},
           {"rejected", counts.rejected},
       }},
      {"syncMetadata",
       {
           {"lastAttemptAt", optional_text(metadata.last_attempt_at)},
           {"lastSuccessfulSyncAt", optional_text(metadata.last_successful_sync_at)},
           {"lastFailureAt", optional_text(metadata.last_failure_at)},
       }},
      {"events", std::move(events)},
      {"schemaVersion", kSnapshotSchemaVersion},
      {"storageMode", kStorageMode},
      {"encryptionStatus", kEncryptionStatus},
      {"platform", platform::kBuildPlatform},
      {"narrativeCapability", queue::kFutureNotImplemented},
  };
  // Texts that are not valid UTF-8 cannot come from the interface; replace rather than fail.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tindlemarsh::runtime
