#include "queue/queue_mirror.h"

#include <algorithm>

#include "queue/event_identity.h"
#include "queue/event_json.h"

namespace tindlemarsh::queue {
namespace {

// The room kept in front of the event list's text: growing in proportion to the text keeps a new
// event's cost constant on average, however long the history.
std::size_t room_for_more(std::size_t length) { return length / 32 + 64 * 1024; }

}  // namespace

QueueResult<QueueMirror> QueueMirror::read(const EventReader& read, std::size_t expected,
                                           MirrorMetadata metadata) {
  QueueMirror mirror(std::move(metadata));
  // With room for the events this run records: a press then never moves the whole history.
  const std::size_t room = expected + expected / 8 + 256;
  mirror.events_.reserve(room);
  mirror.ids_.reserve(room);
  // Each member is written as its event is read, oldest first, and the text is then laid out
  // newest first behind the room for more.
  std::string oldest_first;
  oldest_first.reserve(expected * kTypicalEventJsonSize);
  auto taken = read([&](QueuedEventView&& event) {
    const std::size_t start = oldest_first.size();
    append_event_snapshot_json(oldest_first, event);
    if (const auto id = compared_id(event)) mirror.ids_.push_back(*id);
    mirror.take(event);
    MirroredEvent& held = mirror.events_.back();
    held.json_from_end = start;  // its start in `oldest_first`, until the text is laid out
    held.json_size = oldest_first.size() - start;
  });
  if (!taken) return tl::unexpected(taken.error());
  std::ranges::sort(mirror.ids_, {}, &support::Uuid::bytes);

  auto& events = mirror.events_;
  const std::size_t length = oldest_first.size() + events.size();
  std::string text;
  text.reserve(room_for_more(length) + length);
  text.append(room_for_more(length), ' ');
  mirror.events_json_begin_ = text.size();
  for (std::size_t i = events.size(); i-- > 0;) {
    if (i + 1 < events.size()) text.push_back(',');
    const std::size_t start = text.size();
    text.append(oldest_first, events[i].json_from_end, events[i].json_size);
    events[i].json_from_end = start;
  }
  for (auto& event : events) event.json_from_end = text.size() - event.json_from_end;
  mirror.events_json_buffer_ = std::make_shared<std::string>(std::move(text));
  return mirror;
}

std::optional<support::Uuid> QueueMirror::compared_id(const QueuedEventView& event) {
  return support::parse_uuid(stored_event_id_digits(event.event_id));
}

bool QueueMirror::contains(const support::Uuid& event_id) const {
  return std::ranges::binary_search(ids_, event_id.bytes, {}, &support::Uuid::bytes);
}

support::TextPiece QueueMirror::events_json() const {
  if (events_json_stale_) rewrite_events_json();
  return {events_json_buffer_, std::string_view(*events_json_buffer_).substr(events_json_begin_)};
}

void QueueMirror::append(QueuedEventView event) {
  std::string json = event_snapshot_json(event);
  if (const auto id = compared_id(event)) {
    ids_.insert(std::ranges::upper_bound(ids_, id->bytes, {}, &support::Uuid::bytes), *id);
  }
  take(event);
  MirroredEvent& taken = events_.back();
  // A stale text is written anew with it on the next read.
  if (events_json_stale_) {
    taken.changed_json = std::make_unique<std::string>(std::move(json));
  } else {
    write_in_front(taken, json);
  }
}

void QueueMirror::take(const QueuedEventView& event) {
  model::apply_event(runtime_, event.kind, event.work_context, event.occurred_at);
  ++lifecycle_counts_[static_cast<std::size_t>(event.lifecycle)];
  MirroredEvent& taken = events_.emplace_back();
  taken.sequence = event.sequence;
  taken.lifecycle = event.lifecycle;
}

std::optional<QueuedEventView> QueueMirror::opened(const MirroredEvent& event) const {
  return read_event_snapshot_json(json_of(event));
}

bool QueueMirror::change_event(MirroredEvent& event,
                               const std::function<void(QueuedEventView&)>& change) {
  auto view = opened(event);
  if (!view) return false;
  change(*view);
  --lifecycle_counts_[static_cast<std::size_t>(event.lifecycle)];
  event.lifecycle = view->lifecycle;
  ++lifecycle_counts_[static_cast<std::size_t>(event.lifecycle)];
  event.changed_json = std::make_unique<std::string>(event_snapshot_json(*view));
  events_json_stale_ = true;
  return true;
}

bool QueueMirror::change_each(EventLifecycle lifecycle,
                              const std::function<void(QueuedEventView&)>& change) {
  for (auto& event : events_) {
    if (event.lifecycle == lifecycle && !change_event(event, change)) return false;
  }
  return true;
}

bool QueueMirror::change_one(std::int64_t sequence,
                             const std::function<void(QueuedEventView&)>& change) {
  const auto found = std::ranges::lower_bound(events_, sequence, {}, &MirroredEvent::sequence);
  return found != events_.end() && found->sequence == sequence && change_event(*found, change);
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
