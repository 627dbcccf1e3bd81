#include "queue/queue_mirror.h"

#include <algorithm>

#include "queue/event_identity.h"
#include "queue/event_json.h"

namespace tindlemarsh::queue {
namespace {

// The room kept in front of the event list's text: growing in proportion to the text keeps a new
// event's cost constant on average, however long the history.
std::size_t room_for_more(std::size_t length) { return length / 8 + 64 * 1024; }

}  // namespace

QueueMirror::QueueMirror(std::vector<QueuedEventView> events_oldest_first,
                         MirrorMetadata mirror_metadata)
    : metadata(std::move(mirror_metadata)) {
  // With room for the events this run records: a press then never moves the whole history.
  const std::size_t room = events_oldest_first.size() + events_oldest_first.size() / 8 + 256;
  events_.reserve(room);
  id_digits_.reserve(room);
  // Written once, after all of them.
  events_json_stale_ = true;
  for (auto& event : events_oldest_first) append(std::move(event));
  rewrite_events_json();
}

bool QueueMirror::contains(const support::Uuid& event_id) const {
  return id_digits_.contains(event_id_digits(event_id));
}

support::TextPiece QueueMirror::events_json() const {
  if (events_json_stale_) rewrite_events_json();
  return {events_json_buffer_, std::string_view(*events_json_buffer_).substr(events_json_begin_)};
}

void QueueMirror::append(QueuedEventView event) {
  model::apply_event(runtime_, event.kind, event.work_context, event.occurred_at);
  id_digits_.insert(stored_event_id_digits(event.event_id));
  ++lifecycle_counts_[static_cast<std::size_t>(event.lifecycle)];
  std::string json = event_snapshot_json(event);
  if (!events_json_stale_) write_in_front(json);
  events_.push_back({std::move(event), std::move(json)});
}

void QueueMirror::change_each(const std::function<bool(const QueuedEventView&)>& matches,
                              const std::function<void(QueuedEventView&)>& change) {
  for (auto& event : events_) {
    if (!matches(event.view)) continue;
    --lifecycle_counts_[static_cast<std::size_t>(event.view.lifecycle)];
    change(event.view);
    ++lifecycle_counts_[static_cast<std::size_t>(event.view.lifecycle)];
    event.json = event_snapshot_json(event.view);
    events_json_stale_ = true;
  }
}

bool QueueMirror::change_one(std::int64_t sequence,
                             const std::function<void(QueuedEventView&)>& change) {
  const auto found = std::ranges::lower_bound(
      events_, sequence, {}, [](const MirroredEvent& event) { return event.view.sequence; });
  if (found == events_.end() || found->view.sequence != sequence) return false;
  --lifecycle_counts_[static_cast<std::size_t>(found->view.lifecycle)];
  change(found->view);
  ++lifecycle_counts_[static_cast<std::size_t>(found->view.lifecycle)];
  found->json = event_snapshot_json(found->view);
  events_json_stale_ = true;
  return true;
}

void QueueMirror::write_in_front(std::string_view json) const {
  std::string& buffer = *events_json_buffer_;
  const bool first = events_json_begin_ == buffer.size();
  const std::size_t needed = json.size() + (first ? 0 : 1);
  if (events_json_begin_ < needed) {
    const std::size_t length = buffer.size() - events_json_begin_;
    const std::size_t room = needed + room_for_more(length);
    // A new buffer: pieces handed out keep the old one.
    auto grown = std::make_shared<std::string>(room + length, ' ');
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(events_json_begin_), buffer.end(),
              grown->begin() + static_cast<std::ptrdiff_t>(room));
    events_json_buffer_ = std::move(grown);
    events_json_begin_ = room;
    return write_in_front(json);
  }
  events_json_begin_ -= needed;
  // Only the room in front is written: no piece handed out shows it.
  auto out = buffer.begin() + static_cast<std::ptrdiff_t>(events_json_begin_);
  out = std::copy(json.begin(), json.end(), out);
  if (!first) *out = ',';
}

void QueueMirror::rewrite_events_json() const {
  std::size_t length = 0;
  for (const auto& event : events_) length += event.json.size() + 1;
  events_json_buffer_ = std::make_shared<std::string>(length + room_for_more(length), ' ');
  events_json_begin_ = events_json_buffer_->size();
  events_json_stale_ = false;
  for (const auto& event : events_) write_in_front(event.json);
}

}  // namespace tindlemarsh::queue
