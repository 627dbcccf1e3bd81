/*
 * Switches the queue between online and offline and puts interrupted deliveries back in line.
 * Waiting events are queued while online and held_offline while offline, so a mode change rewrites
 * the rows along with the stored mode, and recovery asks waiting_lifecycle which of the two to
 * return to. The writing methods change the database first and then repeat the change on the
 * mirror; where the write fails or the mirror cannot follow, it is forgotten, so that the next use
 * reads the file again.
 */
#include "queue/clock.h"
#include "queue/queue_store.h"

namespace tindlemarsh::queue {

QueueResult<NetworkMode> QueueStore::read_network_mode() {
  auto value = read_metadata("network_mode");
  if (!value) return tl::unexpected(value.error());
  // No default: a database without its mode is damaged.
  if (!value->has_value()) return tl::unexpected(QueueError::database("Query returned no rows"));
  const auto mode = parse_network_mode(**value);
  if (!mode) return tl::unexpected(QueueError::message("Unknown local network mode: " + **value));
  return *mode;
}

QueueResult<EventLifecycle> QueueStore::waiting_lifecycle() {
  const auto mode = read_network_mode();
  if (!mode) return tl::unexpected(mode.error());
  return *mode == NetworkMode::Offline ? EventLifecycle::HeldOffline : EventLifecycle::Queued;
}

QueueResult<void> QueueStore::set_network_mode(NetworkMode mode) {
  const std::string now = utc_now_rfc3339();
  // Only the waiting state of the other mode moves: going offline turns queued into held_offline,
  // going online the reverse. Syncing, synced and rejected rows stay as they are.
  const auto from =
      mode == NetworkMode::Offline ? EventLifecycle::Queued : EventLifecycle::HeldOffline;
  const auto to =
      mode == NetworkMode::Offline ? EventLifecycle::HeldOffline : EventLifecycle::Queued;
  // The mode and the rows are written in one transaction, so neither is committed without the
  // other. The lambda brings every failure to the single check after it.
  auto switched = [&]() -> QueueResult<void> {
    auto transaction = sqlite::Transaction::begin_deferred(db_);
    if (!transaction) return tl::unexpected(QueueError::database(transaction.error()));
    if (auto written = upsert_metadata("network_mode", network_mode_name(mode)); !written) {
      return written;
    }
    auto move = db_.cached(
        "update queued_events set lifecycle = ?1, last_transition_at = ?2 where lifecycle = ?3");
    if (!move) return tl::unexpected(QueueError::database(move.error()));
    (*move)
        ->bind(1, lifecycle_name(to))
        .bind(2, std::string_view(now))
        .bind(3, lifecycle_name(from));
    if (auto moved = (*move)->run(); !moved)
      return tl::unexpected(QueueError::database(moved.error()));
    if (auto committed = transaction->commit(); !committed) {
      return tl::unexpected(QueueError::database(committed.error()));
    }
    return {};
  }();
  if (!switched) {
    forget_mirror();
    return switched;
  }
  // Uses the same `now` as the update, so mirror and file carry identical transition times.
  change_mirror([&](QueueMirror& mirror) {
    mirror.metadata.network_mode = mode;
    const bool changed = mirror.change_each(from, [&](QueuedEventView& event) {
      event.lifecycle = to;
      event.last_transition_at = now;
    });
    if (!changed) forget_mirror();
  });
  return {};
}

// Returns the number of rows moved, 0 when nothing was syncing. Each goes back to queued or
// held_offline by the current mode, with recovery_count one higher, say 1 to 2; attempt_count is
// left alone.
QueueResult<std::int64_t> QueueStore::recover_interrupted_deliveries() {
  const auto to = waiting_lifecycle();
  if (!to) return tl::unexpected(to.error());
  const std::string now = utc_now_rfc3339();
  auto recover = db_.cached(
      "update queued_events set lifecycle = ?1, recovery_count = recovery_count + 1, "
      "last_transition_at = ?2, last_error = ?3 where lifecycle = 'syncing'");
  if (!recover) return tl::unexpected(QueueError::database(recover.error()));
  (*recover)->bind(1, lifecycle_name(*to)).bind(2, std::string_view(now)).bind(3, kRecoveryNote);
  if (auto done = (*recover)->run(); !done) {
    forget_mirror();
    return tl::unexpected(QueueError::database(done.error()));
  }
  change_mirror([&](QueueMirror& mirror) {
    const bool changed = mirror.change_each(EventLifecycle::Syncing, [&](QueuedEventView& event) {
      event.lifecycle = *to;
      ++event.recovery_count;
      event.last_transition_at = now;
      event.last_error = std::string(kRecoveryNote);
    });
    if (!changed) forget_mirror();
  });
  // Counts the rows of the update above, so no other write may run on this connection in between.
  return db_.changes();
}

// Marks the oldest waiting event as syncing and then runs the real recovery, which also picks up
// any other row that is syncing. The event ends in the waiting state of the current mode with its
// recovery count raised by one.
QueueResult<void> QueueStore::run_recovery_simulation() {
  std::string event_id;
  std::int64_t sequence = 0;
  {
    auto oldest = db_.cached(
        "select event_id, sequence from queued_events "
        "where lifecycle in ('queued', 'held_offline') order by sequence asc limit 1");
    if (!oldest) return tl::unexpected(QueueError::database(oldest.error()));
    auto row = (*oldest)->step();
    if (!row) return tl::unexpected(QueueError::database(row.error()));
    if (!*row)
      return tl::unexpected(QueueError::message("Add a queued event before testing recovery."));
    // Copied because the column's text belongs to the statement and lasts only while it stays on
    // this row.
    event_id = std::string((*oldest)->column_text(0));
    sequence = (*oldest)->column_int64(1);
  }

  const std::string now = utc_now_rfc3339();
  auto claim = db_.cached(
      "update queued_events set lifecycle = 'syncing', last_transition_at = ?1 "
      "where event_id = ?2");
  if (!claim) return tl::unexpected(QueueError::database(claim.error()));
  (*claim)->bind(1, std::string_view(now)).bind(2, std::string_view(event_id));
  if (auto done = (*claim)->run(); !done) {
    forget_mirror();
    return tl::unexpected(QueueError::database(done.error()));
  }
  change_mirror([&](QueueMirror& mirror) {
    const bool found = mirror.change_one(sequence, [&](QueuedEventView& event) {
      event.lifecycle = EventLifecycle::Syncing;
      event.last_transition_at = now;
    });
    // A row the mirror lacks was added behind the program's back: read everything again.
    if (!found) forget_mirror();
  });

  auto recovered = recover_interrupted_deliveries();
  if (!recovered) return tl::unexpected(recovered.error());
  return {};
}

}  // namespace tindlemarsh::queue
