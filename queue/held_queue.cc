/*
 * Holds opened events in memory together with their written JSON, their id digits and the worker
 * state they replay to. Appending feeds all of these, while the two change functions rewrite only
 * the view and its JSON. A change to an event's kind, time or id would therefore leave the
 * replayed state or the id set behind.
 */
#include "queue/held_queue.h"

#include <algorithm>

#include "queue/event_identity.h"
#include "queue/event_json.h"

namespace tindlemarsh::queue {

HeldQueue::HeldQueue(std::vector<QueuedEventView> events_oldest_first, HeldMetadata held_metadata)
    : metadata(std::move(held_metadata)) {
  events_.reserve(events_oldest_first.size());
  id_digits_.reserve(events_oldest_first.size());
  for (auto& event : events_oldest_first) append(std::move(event));
}

bool HeldQueue::contains(const platform::Uuid& event_id) const {
  return id_digits_.contains(event_id_digits(event_id));
}

void HeldQueue::append(QueuedEventView event) {
  runtime::apply_event(runtime_, event.kind, event.work_context, event.occurred_at);
  id_digits_.insert(stored_event_id_digits(event.event_id));
  // Written before the move on the next line, which hands the event's contents over to the held
  // entry.
  std::string json = event_snapshot_json(event);
  events_.push_back({std::move(event), std::move(json)});
}

void HeldQueue::change_each(const std::function<bool(const QueuedEventView&)>& matches,
                            const std::function<void(QueuedEventView&)>& change) {
  for (auto& event : events_) {
    if (!matches(event.view)) continue;
    change(event.view);
    event.json = event_snapshot_json(event.view);
  }
}

bool HeldQueue::change_one(std::int64_t sequence,
                           const std::function<void(QueuedEventView&)>& change) {
  // The binary search relies on ascending sequence numbers, so a change must leave the sequence as
  // it is.
  const auto found = std::ranges::lower_bound(
      events_, sequence, {}, [](const HeldEvent& event) { return event.view.sequence; });
  if (found == events_.end() || found->view.sequence != sequence) return false;
  change(found->view);
  found->json = event_snapshot_json(found->view);
  return true;
}

}  // namespace tindlemarsh::queue
