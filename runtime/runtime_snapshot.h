#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/runtime_state.h"
#include "queue/event_lifecycle.h"
#include "queue/queue_store.h"
#include "queue/queued_event.h"
#include "support/pieced_text.h"

namespace tindlemarsh::runtime {

struct QueueCounts {
  std::int64_t total = 0;
  std::int64_t pending = 0;
  std::int64_t queued = 0;
  std::int64_t held_offline = 0;
  std::int64_t syncing = 0;
  std::int64_t synced = 0;
  std::int64_t rejected = 0;

  friend bool operator==(const QueueCounts&, const QueueCounts&) = default;
};

struct SyncMetadata {
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_successful_sync_at;
  std::optional<std::string> last_failure_at;
};

// The one picture of the local side the interface receives; built afresh, never stored.
struct RuntimeSnapshot {
  model::WorkerRuntimeState runtime;
  queue::NetworkMode network_mode = queue::NetworkMode::Online;
  QueueCounts queue_counts;
  SyncMetadata sync_metadata;
  // Oldest first (the answer lists them newest first), borrowed from what the queue holds:
  // valid until the queue next changes.
  std::span<const queue::MirroredEvent> events;
  // The same events' members as the answer lists them, newest first; shared with the queue,
  // and kept as it is for as long as this piece is.
  support::TextPiece events_json;
};

// Built from what the queue holds, under the caller's hold of the queue lock; writes nothing.
queue::QueueResult<RuntimeSnapshot> build_runtime_snapshot(queue::QueueStore& store);

// The replay of events given oldest first.
model::WorkerRuntimeState replay_runtime_state(const std::vector<queue::QueuedEventView>& events);

// Compact JSON with every member present, in the fixed order. The event list is the queue's
// own text, shared rather than copied.
support::PiecedText to_json(const RuntimeSnapshot& snapshot);

}  // namespace tindlemarsh::runtime
