#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/runtime_state.h"
#include "queue/event_lifecycle.h"
#include "queue/queue_error.h"
#include "queue/queued_event.h"
#include "support/pieced_text.h"
#include "support/uuid.h"

namespace tindlemarsh::queue {

// One stored event as the queue holds it: its member of the snapshot, written once in the
// mirror's event list text, which holds all of the event. It is read back from there in the
// few cases that need it opened (a claim, a change), so that years of history cost their text
// and little more.
struct MirroredEvent {
  std::int64_t sequence = 0;
  EventLifecycle lifecycle = EventLifecycle::Queued;
  // Where its member is in that text, counted from the text's end (which new events, written in
  // front, leave where it is), and how long it is.
  std::size_t json_from_end = 0;
  std::size_t json_size = 0;
  // Its member written anew after a change, until the text is written again with it.
  std::unique_ptr<std::string> changed_json;
};

// The refusal of a claim whose event could not be opened from its member, which only memory gone
// bad can cause; the queue is then read from its file again.
inline constexpr std::string_view kUnreadableMirrorText =
    "An event held in memory could not be read back. Try again.";

// The metadata a snapshot shows.
struct MirrorMetadata {
  NetworkMode network_mode = NetworkMode::Online;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_successful_sync_at;
  std::optional<std::string> last_failure_at;
};

// Every stored event, oldest first, the worker state they replay to and the metadata:
// the database as this process last read or changed it, so that a command needs neither to
// open every row nor to replay them.
class QueueMirror {
 public:
  // Hands each stored event, oldest first, to the function it is given.
  using EventReader =
      std::function<QueueResult<void>(const std::function<void(QueuedEventView&&)>&)>;
  // The events `read` hands over (about `expected` of them), taken one at a time: none stays
  // opened, not even while the history is read.
  static QueueResult<QueueMirror> read(const EventReader& read, std::size_t expected,
                                       MirrorMetadata metadata);

  std::span<const MirroredEvent> events() const { return events_; }
  // `event` (one of events()) opened from its member; none only if that text was damaged in
  // memory.
  std::optional<QueuedEventView> opened(const MirroredEvent& event) const;
  // Every event's snapshot member, newest first and separated by commas: the inside of the
  // snapshot's event list. The piece stays as it is for as long as it is kept, whatever the
  // queue holds next.
  support::TextPiece events_json() const;
  // How many mirrored events are in `lifecycle`.
  std::int64_t count(EventLifecycle lifecycle) const {
    return lifecycle_counts_[static_cast<std::size_t>(lifecycle)];
  }
  const model::WorkerRuntimeState& runtime() const { return runtime_; }
  // Whether a row holds this UUID, in whatever textual form it was stored.
  bool contains(const support::Uuid& event_id) const;

  // Takes an event stored after every mirrored one.
  void append(QueuedEventView event);
  // Changes each event in `lifecycle` and writes its member anew. False when one could not be
  // opened: the caller then reads the queue anew.
  [[nodiscard]] bool change_each(EventLifecycle lifecycle,
                                 const std::function<void(QueuedEventView&)>& change);
  // Changes the event stored under `sequence`; false when the mirror has none or it could not be
  // opened (the caller then reads the queue anew).
  [[nodiscard]] bool change_one(std::int64_t sequence,
                                const std::function<void(QueuedEventView&)>& change);

  MirrorMetadata metadata;

 private:
  explicit QueueMirror(MirrorMetadata mirror_metadata) : metadata(std::move(mirror_metadata)) {}
  // Takes an event into the state and the counts, its member not yet written (its id is the
  // caller's to add).
  void take(const QueuedEventView& event);
  // Changes `event` as `change` says and writes its member anew; false when it cannot be opened.
  bool change_event(MirroredEvent& event, const std::function<void(QueuedEventView&)>& change);
  // Mutable: their places in the text move when it is written anew.
  mutable std::vector<MirroredEvent> events_;
  // Each row's id as the database compares them (its id reduced to 32 digits), as the UUID those
  // digits spell, sorted. A row whose digits spell none (a damaged one) is never the same event
  // as a UUID, so it is left out.
  std::vector<support::Uuid> ids_;
  // Where `ids_` takes its id, or none.
  static std::optional<support::Uuid> compared_id(const QueuedEventView& event);
  model::WorkerRuntimeState runtime_;
  std::array<std::int64_t, static_cast<std::size_t>(EventLifecycle::Rejected) + 1>
      lifecycle_counts_{};

  // The text events_json() answers, kept at the end of a buffer with room in front of it: a new
  // event, the newest, is written before the others without moving them, so a piece handed out
  // earlier still reads as it did. A changed event marks it stale; it is written anew, in a new
  // buffer, on the next read, once for however many changes.
  void write_in_front(MirroredEvent& event, std::string_view json) const;
  void rewrite_events_json() const;
  std::string_view json_of(const MirroredEvent& event) const;
  mutable std::shared_ptr<std::string> events_json_buffer_ = std::make_shared<std::string>();
  mutable std::size_t events_json_begin_ = 0;
  mutable bool events_json_stale_ = false;
};

}  // namespace tindlemarsh::queue
