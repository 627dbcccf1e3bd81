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
  for (auto& event : events_oldest_first) take(std::move(event));
  // Their members written one after another, newest first, behind the room for more.
  const std::size_t expected = events_.size() * kTypicalEventJsonSize;
  std::string text;
  text.reserve(room_for_more(expected) + expected);
  text.append(room_for_more(expected), ' ');
  events_json_begin_ = text.size();
  std::vector<std::size_t> starts(events_.size());
  for (std::size_t i = events_.size(); i-- > 0;) {
    if (i + 1 < events_.size()) text.push_back(',');
    starts[i] = text.size();
    append_event_snapshot_json(text, events_[i].view);
    events_[i].json_size = text.size() - starts[i];
  }
  for (std::size_t i = 0; i < events_.size(); ++i) events_[i].json_from_end = text.size() - starts[i];
  events_json_buffer_ = std::make_shared<std::string>(std::move(text));
}

bool QueueMirror::contains(const support::Uuid& event_id) const {
  return id_digits_.contains(event_id_digits(event_id));
}

support::TextPiece QueueMirror::events_json() const {
  if (events_json_stale_) rewrite_events_json();
  return {events_json_buffer_, std::string_view(*events_json_buffer_).substr(events_json_begin_)};
}

void QueueMirror::append(QueuedEventView event) {
  take(std::move(event));
  MirroredEvent& taken = events_.back();
  std::string json = event_snapshot_json(taken.view);
  // A stale text is written anew with it on the next read.
  if (events_json_stale_) {
    taken.changed_json = std::move(json);
  } else {
    write_in_front(taken, json);
  }
}

void QueueMirror::take(QueuedEventView event) {
  model::apply_event(runtime_, event.kind, event.work_context, event.occurred_at);
  id_digits_.insert(stored_event_id_digits(event.event_id));
  ++lifecycle_counts_[static_cast<std::size_t>(event.lifecycle)];
  events_.push_back({std::move(event), 0, 0, std::nullopt});
}

void QueueMirror::change_each(const std::function<bool(const QueuedEventView&)>& matches,
                              const std::function<void(QueuedEventView&)>& change) {
  for (auto& event : events_) {
    if (!matches(event.view)) continue;
    --lifecycle_counts_[static_cast<std::size_t>(event.view.lifecycle)];
    change(event.view);
    ++lifecycle_counts_[static_cast<std::size_t>(event.view.lifecycle)];
    event.changed_json = event_snapshot_json(event.view);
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
  found->changed_json = event_snapshot_json(found->view);
  events_json_stale_ = true;
  return true;
}

void QueueMirror::write_in_front(MirroredEvent& event, std::string_view json) const {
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
    return write_in_front(event, json);
  }
  events_json_begin_ -= needed;
  // Only the room in front is written: no piece handed out shows it.
  auto out = buffer.begin() + static_cast<std::ptrdiff_t>(events_json_begin_);
  out = std::copy(json.begin(), json.end(), out);
  if (!first) *out = ',';
  event.json_from_end = buffer.size() - events_json_begin_;
  event.json_size = json.size();
}

std::string_view QueueMirror::json_of(const MirroredEvent& event) const {
  if (event.changed_json) return *event.changed_json;
  const std::string& buffer = *events_json_buffer_;
  return std::string_view(buffer).substr(buffer.size() - event.json_from_end, event.json_size);
}

void QueueMirror::rewrite_events_json() const {
  std::size_t length = 0;
  for (const auto& event : events_) length += json_of(event).size() + 1;
  // The members that did not change are read from the text they are in now.
  const std::shared_ptr<const std::string> old = events_json_buffer_;
  std::vector<std::string_view> members;
  members.reserve(events_.size());
  for (const auto& event : events_) members.push_back(json_of(event));
  events_json_buffer_ = std::make_shared<std::string>(length + room_for_more(length), ' ');
  events_json_begin_ = events_json_buffer_->size();
  events_json_stale_ = false;
  for (std::size_t i = 0; i < events_.size(); ++i) write_in_front(events_[i], members[i]);
  for (auto& event : events_) event.changed_json.reset();
}

}  // namespace tindlemarsh::queue
