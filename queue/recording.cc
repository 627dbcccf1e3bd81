/*
 * Stores a new event: picks the next sequence number, encodes and encrypts the payload, inserts
 * the row with the waiting lifecycle, then appends the same event to the in-memory mirror. The
 * number must be known before sealing, because it is part of the associated data. The mirror gets
 * the event only after the insert has succeeded, so a failure on the way adds nothing to it.
 */
#include "queue/clock.h"
#include "queue/payload_codec.h"
#include "queue/queue_store.h"

namespace tindlemarsh::queue {

QueueResult<bool> QueueStore::event_exists(const support::Uuid& event_id) {
  auto current = mirror();
  if (!current) return tl::unexpected(current.error());
  return (*current)->contains(event_id);
}

// An empty table gives coalesce(null, 0) + 1 = 1; with a highest number of 7 the result is 8.
// Nothing is reserved: the number is taken only when the row is inserted.
QueueResult<std::int64_t> QueueStore::next_sequence() {
  auto statement = db_.cached("select coalesce(max(sequence), 0) + 1 from queued_events");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  auto row = (*statement)->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  if (!*row) return tl::unexpected(QueueError::database("Query returned no rows"));
  // Read before the loan ends, since its end resets the statement.
  return (*statement)->column_int64(0);
}

QueueResult<void> QueueStore::record_event(std::string_view event_id, model::DesktopEventKind kind,
                                           const std::optional<std::string>& work_context,
                                           const std::optional<std::string>& note) {
  const std::string recorded_at = utc_now_rfc3339();
  auto sequence = next_sequence();
  if (!sequence) return tl::unexpected(sequence.error());

  EncryptedEventPayload payload;
  payload.event_id = std::string(event_id);
  payload.kind = kind;
  payload.occurred_at = recorded_at;
  payload.work_context = work_context;
  payload.note = note;
  payload.narrative_attachment.source_reference_id = payload.event_id;
  auto json = encode_payload(payload);
  if (!json) return tl::unexpected(QueueError::payload_encoding(json.error()));
  // The id and number are authenticated along with the ciphertext, so a payload moved to another
  // row does not open there.
  auto sealed = cipher_.seal(*json, payload_associated_data(event_id, *sequence));
  if (!sealed) return tl::unexpected(sealed.error());

  // Read right before the insert, so a mode switched meanwhile is honoured.
  const auto lifecycle = waiting_lifecycle();
  if (!lifecycle) return tl::unexpected(lifecycle.error());

  auto insert = db_.cached(
      "insert into queued_events (event_id, sequence, lifecycle, payload_nonce, "
      "payload_ciphertext, created_at, attempt_count, recovery_count, last_transition_at) "
      "values (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?6)");
  if (!insert) return tl::unexpected(QueueError::database(insert.error()));
  (*insert)
      ->bind(1, event_id)
      .bind(2, *sequence)
      .bind(3, lifecycle_name(*lifecycle))
      .bind(4, std::span<const std::uint8_t>(sealed->nonce))
      .bind(5, std::span<const std::uint8_t>(sealed->ciphertext))
      .bind(6, std::string_view(recorded_at));
  // A failed insert, for example on a repeated id or number, may mean that the file holds rows the
  // mirror lacks, so the mirror is dropped.
  if (auto inserted = (*insert)->run(); !inserted) {
    forget_mirror();
    return tl::unexpected(QueueError::database(inserted.error()));
  }

  change_mirror([&](QueueMirror& mirror) {
    QueuedEventView view;
    view.event_id = std::move(payload.event_id);
    view.sequence = *sequence;
    view.kind = kind;
    view.occurred_at = recorded_at;
    view.work_context = std::move(payload.work_context);
    view.note = std::move(payload.note);
    view.lifecycle = *lifecycle;
    view.last_transition_at = recorded_at;
    view.narrative_attachment = std::move(payload.narrative_attachment);
    mirror.append(std::move(view));
  });
  return {};
}

}  // namespace tindlemarsh::queue
