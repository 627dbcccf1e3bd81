#pragma once

#include <optional>
#include <string>

#include "model/event_kind.h"
#include "queue/queue_store.h"

namespace tindlemarsh::runtime {

struct RecordWorkerEventInput {
  std::string event_id;
  model::DesktopEventKind kind = model::DesktopEventKind::StartWork;
  std::optional<std::string> work_context;
  std::optional<std::string> note;
};

// Checks the event against the replayed state and the text rules, then stores it under its
// lower-case hyphenated id, all in one write transaction. An event whose UUID is already stored,
// in whatever textual form, ends successfully without storing anything, so a retry is harmless.
// Nothing is stored when a check fails. The caller holds the queue lock throughout.
queue::QueueResult<void> record_worker_event(queue::QueueStore& store,
                                             const RecordWorkerEventInput& input);

}  // namespace tindlemarsh::runtime
