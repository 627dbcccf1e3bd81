#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/uuid.h"
#include "queue/event_lifecycle.h"
#include "queue/queued_event.h"
#include "runtime/runtime_state.h"

namespace tindlemarsh::queue {

// One stored event as the queue holds it: opened, with its member of the snapshot written.
struct HeldEvent {
  QueuedEventView view;
  std::string json;
};

// The metadata a snapshot shows.
struct HeldMetadata {
  NetworkMode network_mode = NetworkMode::Online;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_successful_sync_at;
  std::optional<std::string> last_failure_at;
};

// Every stored event, opened, oldest first, the worker state they replay to and the metadata:
// the database as this process last read or changed it, so that a command needs neither to
// open every row nor to replay them.
class HeldQueue {
 public:
  HeldQueue(std::vector<QueuedEventView> events_oldest_first, HeldMetadata metadata);

  std::span<const HeldEvent> events() const { return events_; }
  const runtime::WorkerRuntimeState& runtime() const { return runtime_; }
  // Whether a row holds this UUID, in whatever textual form it was stored.
  bool contains(const platform::Uuid& event_id) const;

  // Takes an event stored after every held one.
  void append(QueuedEventView event);
  // Changes each event that `matches` picks and writes its snapshot member anew.
  void change_each(const std::function<bool(const QueuedEventView&)>& matches,
                   const std::function<void(QueuedEventView&)>& change);
  // Changes the event stored under `sequence`; false when none is held.
  bool change_one(std::int64_t sequence, const std::function<void(QueuedEventView&)>& change);

  HeldMetadata metadata;

 private:
  std::vector<HeldEvent> events_;
  // Each row's id reduced to its 32 lower-case digits, as the database compares them.
  std::unordered_set<std::string> id_digits_;
  runtime::WorkerRuntimeState runtime_;
};

}  // namespace tindlemarsh::queue
