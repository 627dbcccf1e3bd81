/*
 * Takes queued events through a delivery and records how it ended. claim_events_for_sync marks
 * rows as syncing and returns what to send; afterwards apply_sync_receipts takes the server's
 * answer, or record_sync_failure the reason there was none. Both of these act on syncing rows
 * only. A change goes to the rows first, then to the mirror, and is then committed; an early
 * return rolls the rows back and drops a mirror that was already changed.
 */
#include <algorithm>

#include "queue/clock.h"
#include "queue/event_identity.h"
#include "queue/payload_codec.h"
#include "queue/queue_store.h"

namespace tindlemarsh::queue {
namespace {

constexpr std::string_view kUnknownReceiptMessage =
    "The sync service returned a receipt for an unknown local event.";

// The part of a row's update that depends on the receipt's status. An empty last_error clears the
// text stored before.
struct ReceiptEffect {
  EventLifecycle lifecycle;
  std::string server_status;
  std::optional<std::string> last_error;
};

// What one event keeps of a failure's text: a batch stores it once per event, so a long refusal
// would be stored a hundred times over. Cut between characters, and marked as cut.
constexpr std::size_t kStoredErrorLimit = 1024;
constexpr std::string_view kCutMark = "\u2026";

std::string stored_error_text(std::string_view text) {
  if (text.size() <= kStoredErrorLimit) return std::string(text);
  // Leaves room for the mark, which takes three bytes in UTF-8: 2000 bytes of ASCII keep 1021 and
  // end up as 1024. If a four-byte character starts at 1019, the cut moves back from 1021 to 1019
  // and the result has 1022 bytes.
  std::size_t end = kStoredErrorLimit - kCutMark.size();
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)).append(kCutMark);
}

ReceiptEffect effect_of(const DesktopSyncReceipt& receipt) {
  switch (receipt.status) {
    case ReceiptStatus::Received:
      return {EventLifecycle::Synced, "received", std::nullopt};
    case ReceiptStatus::Duplicate:
      // The server already had this event, so the status it reports for the earlier copy is kept,
      // with "received" when it names none.
      return {EventLifecycle::Synced, receipt.ingest_status.value_or("received"), std::nullopt};
    case ReceiptStatus::ReviewRequired:
      // Counts as synced although a review is pending: the server has the event, and it must not
      // be sent again.
      return {EventLifecycle::Synced, "review_required", std::nullopt};
    case ReceiptStatus::Rejected:
      // The reason code comes from the server and may have any length, so the finished sentence is
      // cut to the limit.
      return {EventLifecycle::Rejected, "rejected",
              stored_error_text("The server rejected this event: " +
                                receipt.reason_code.value_or("invalid_event") + ".")};
    case ReceiptStatus::Conflict:
      return {EventLifecycle::Rejected, "conflict",
              "The server found an idempotency conflict. The original raw event was preserved."};
  }
  // Reached only by a value that no case names. It ends as rejected, which no later claim picks
  // up.
  return {EventLifecycle::Rejected, "conflict", std::nullopt};
}

}  // namespace

// The match is exact, including case; an unknown word gives nullopt and leaves the decision to the
// caller.
std::optional<ReceiptStatus> parse_receipt_status(std::string_view text) {
  if (text == "received") return ReceiptStatus::Received;
  if (text == "duplicate") return ReceiptStatus::Duplicate;
  if (text == "review_required") return ReceiptStatus::ReviewRequired;
  if (text == "rejected") return ReceiptStatus::Rejected;
  if (text == "conflict") return ReceiptStatus::Conflict;
  return std::nullopt;
}

QueueResult<std::vector<DesktopSyncEvent>> QueueStore::claim_events_for_sync(std::int64_t limit) {
  auto mode = read_network_mode();
  if (!mode) return tl::unexpected(mode.error());
  if (*mode == NetworkMode::Offline) {
    return tl::unexpected(
        QueueError::message("Return to online mode before syncing queued events."));
  }
  // The write lock first, so that the mirrored events picked from are the file's. Every row was
  // opened when they were read, so one unreadable row stops the claim.
  auto write = begin_write();
  if (!write) return tl::unexpected(write.error());
  auto current = mirror();
  if (!current) return tl::unexpected(current.error());

  // Clamped while still signed: -5 becomes 1 and 500 becomes 100. Converting first would turn -5
  // into a huge size.
  const auto batch_size =
      static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kSyncBatchLimit));
  std::vector<DesktopSyncEvent> claimed;
  for (const auto& mirrored : (*current)->events()) {
    if (claimed.size() == batch_size) break;
    if (mirrored.lifecycle != EventLifecycle::Queued) continue;
    const auto event = (*current)->opened(mirrored);
    if (!event) {
      // With the mirror dropped, the next use reads the file again. No row has been changed at
      // this point.
      forget_mirror();
      return tl::unexpected(QueueError::message(std::string(kUnreadableMirrorText)));
    }
    // The id is sent in its canonical form whatever the row holds, because apply_sync_receipts
    // accepts a receipt only in that exact text.
    claimed.push_back({canonical_event_id(event->event_id), event->kind, event->note,
                       event->occurred_at, event->sequence, event->work_context});
  }
  // Checked before the first write, so an empty claim does not count as an attempt.
  if (claimed.empty()) {
    return tl::unexpected(QueueError::message("There are no queued events to sync."));
  }

  const std::string now = utc_now_rfc3339();
  if (auto written = upsert_metadata("last_attempt_at", now); !written) {
    return tl::unexpected(written.error());
  }
  // The rows are found by sequence, and the write lock held since begin_write keeps them as the
  // mirror showed them.
  for (const auto& event : claimed) {
    auto claim = db_.cached(
        "update queued_events set lifecycle = 'syncing', attempt_count = attempt_count + 1, "
        "last_transition_at = ?1, last_error = null where sequence = ?2 and lifecycle = 'queued'");
    if (!claim) return tl::unexpected(QueueError::database(claim.error()));
    (*claim)->bind(1, std::string_view(now)).bind(2, event.sequence);
    if (auto done = (*claim)->run(); !done)
      return tl::unexpected(QueueError::database(done.error()));
  }
  // The mirror changes before the commit. If the commit fails, `write` drops it on the way out, so
  // it cannot stay ahead of the file.
  change_mirror([&](QueueMirror& mirror) {
    mirror.metadata.last_attempt_at = now;
    for (const auto& event : claimed) {
      const bool changed = mirror.change_one(event.sequence, [&](QueuedEventView& view) {
        view.lifecycle = EventLifecycle::Syncing;
        ++view.attempt_count;
        view.last_transition_at = now;
        view.last_error = std::nullopt;
      });
      if (!changed) {
        forget_mirror();
        // Must leave at once, since `mirror` refers to what was just dropped. The rows are still
        // committed, and the next use reads them back.
        return;
      }
    }
  });
  // The events are handed out only once the file says syncing. If the run ends before an answer
  // arrives, the next open finds them there and returns them to the queue.
  if (auto committed = write->commit(); !committed) return tl::unexpected(committed.error());
  return claimed;
}

QueueResult<void> QueueStore::apply_sync_receipts(const DesktopSyncResponse& response) {
  auto write = begin_write();
  if (!write) return tl::unexpected(write.error());
  // Built once and also the key of the cached statement. Id and sequence must both match, and the
  // id is compared by its digits, so a row stored in another textual form is still found.
  static const std::string kUpdate =
      "update queued_events set lifecycle = ?1, server_status = ?2, last_error = ?3, "
      "last_transition_at = ?4, server_event_id = ?5, server_received_at = ?6, "
      "server_review_reason_codes = ?7 where sequence = ?9 and lifecycle = 'syncing' and " +
      std::string(kStoredEventIdDigits) + " = ?8";
  for (const auto& receipt : response.receipts) {
    // Events are sent in the lower-case hyphenated form, and answered in it.
    const auto event_id = support::parse_uuid(receipt.event_id);
    // Writing the parsed id out again and comparing refuses forms that parse but were never sent,
    // such as one in braces or upper case.
    if (!event_id || event_id->to_string() != receipt.event_id) {
      return tl::unexpected(QueueError::message(std::string(kUnknownReceiptMessage)));
    }
    ReceiptEffect effect = effect_of(receipt);
    auto codes = encode_reason_codes(receipt.review_reason_codes);
    if (!codes) return tl::unexpected(QueueError::payload_encoding(codes.error()));
    std::optional<std::string> server_event_id;
    if (receipt.server_event_id) server_event_id = receipt.server_event_id->to_string();

    auto update = db_.cached(kUpdate);
    if (!update) return tl::unexpected(QueueError::database(update.error()));
    (*update)
        ->bind(1, lifecycle_name(effect.lifecycle))
        .bind(2, std::string_view(effect.server_status))
        .bind(3, effect.last_error)
        .bind(4, std::string_view(response.synced_at))
        .bind(5, server_event_id)
        .bind(6, receipt.received_at)
        .bind(7, std::string_view(*codes))
        .bind(8, std::string_view(event_id_digits(*event_id)))
        .bind(9, receipt.sequence);
    if (auto done = (*update)->run(); !done)
      return tl::unexpected(QueueError::database(done.error()));
    // The rollback on return undoes every receipt of this batch.
    if (db_.changes() != 1) {
      // No row changed means a wrong id or sequence, or an event that is not syncing. A second
      // receipt for the same event ends here too, because the first one took its row out of
      // syncing.
      return tl::unexpected(QueueError::message(std::string(kUnknownReceiptMessage)));
    }
    change_mirror([&](QueueMirror& mirror) {
      const bool found = mirror.change_one(receipt.sequence, [&](QueuedEventView& view) {
        view.lifecycle = effect.lifecycle;
        // Moving is fine here: the update has already run with these values, and the effect is not
        // used again.
        view.server_status = std::move(effect.server_status);
        view.last_error = std::move(effect.last_error);
        view.last_transition_at = response.synced_at;
        view.server_event_id = server_event_id;
        view.server_received_at = receipt.received_at;
        view.server_review_reason_codes = receipt.review_reason_codes;
      });
      if (!found) forget_mirror();
    });
  }
  // Stamped once for the whole response, with the same time as its rows.
  if (auto written = upsert_metadata("last_successful_sync_at", response.synced_at); !written) {
    return tl::unexpected(written.error());
  }
  // Removed in the same transaction, so a failure time is never left beside a newer success.
  if (auto forgotten = delete_metadata("last_failure_at"); !forgotten) {
    return tl::unexpected(forgotten.error());
  }
  change_mirror([&](QueueMirror& mirror) {
    mirror.metadata.last_successful_sync_at = response.synced_at;
    mirror.metadata.last_failure_at = std::nullopt;
  });
  return write->commit();
}

QueueResult<void> QueueStore::record_sync_failure(std::string_view failure) {
  const std::string message = stored_error_text(failure);
  const std::string now = utc_now_rfc3339();
  const auto to = waiting_lifecycle();
  if (!to) return tl::unexpected(to.error());

  auto write = begin_write();
  if (!write) return tl::unexpected(write.error());
  // Releases whatever is syncing, not one named batch. The attempt count stays as the claim left
  // it. With no syncing row the update does nothing, and the failure is stamped all the same.
  auto release = db_.cached(
      "update queued_events set lifecycle = ?1, last_transition_at = ?2, last_error = ?3 "
      "where lifecycle = 'syncing'");
  if (!release) return tl::unexpected(QueueError::database(release.error()));
  (*release)
      ->bind(1, lifecycle_name(*to))
      .bind(2, std::string_view(now))
      .bind(3, std::string_view(message));
  if (auto done = (*release)->run(); !done)
    return tl::unexpected(QueueError::database(done.error()));
  if (auto written = upsert_metadata("last_failure_at", now); !written) {
    return tl::unexpected(written.error());
  }
  change_mirror([&](QueueMirror& mirror) {
    mirror.metadata.last_failure_at = now;
    const bool changed = mirror.change_each(EventLifecycle::Syncing, [&](QueuedEventView& event) {
      event.lifecycle = *to;
      event.last_transition_at = now;
      event.last_error = message;
    });
    // If the mirror could not follow the change, it is read anew at the next use; the rows are
    // committed either way.
    if (!changed) forget_mirror();
  });
  return write->commit();
}

}  // namespace tindlemarsh::queue
