/*
 * Fills a queue file with made-up history by inserting rows directly. The queue key from the
 * credential store gives a cipher, each payload is encoded, sealed and bound to one prepared
 * insert, and a single transaction covers all rows. The kinds repeat a six-event day, shifted when
 * the history must end off the clock. The table must exist already, and numbering starts at 1.
 */
#include "bench/history_rows.h"

#include <stdexcept>
#include <string>

#include "queue/payload_cipher.h"
#include "queue/payload_codec.h"
#include "queue/queue_key.h"
#include "queue/sqlite.h"
#include "support/uuid.h"

namespace tindlemarsh::bench {
namespace {

// Turns an SQL failure into an exception, so a failed insert never reaches the commit.
void check(const queue::sqlite::SqlResult<void>& done) {
  if (!done) throw std::runtime_error(done.error());
}

}  // namespace

void write_history_rows(const std::filesystem::path& queue_file,
                        platform::CredentialStore& credentials, int count, HistoryEnd end) {
  auto key = queue::load_or_create_queue_key(credentials, queue_file.parent_path()).value();
  auto cipher = queue::PayloadCipher::create(key.span()).value();
  auto db = queue::sqlite::Connection::open(queue_file).value();
  check(db.execute("begin"));
  auto insert = db.prepare(
                      "insert into queued_events (event_id, sequence, lifecycle, payload_nonce, "
                      "payload_ciphertext, created_at, last_transition_at) values (?1, ?2, ?3, ?4, "
                      "?5, ?6, ?6)")
                    .value();
  static const model::DesktopEventKind kDay[] = {
      model::DesktopEventKind::StartWork,     model::DesktopEventKind::WorkerNote,
      model::DesktopEventKind::StartBreak,    model::DesktopEventKind::EndBreak,
      model::DesktopEventKind::SwitchContext, model::DesktopEventKind::StopWork};
  // Off the clock, the days are shifted so that the last event is the day's "Stop work".
  const int shift = end == HistoryEnd::OffClock ? (6 - count % 6) % 6 : 0;
  for (int n = 1; n <= count; ++n) {
    queue::EncryptedEventPayload payload;
    payload.event_id = support::random_uuid_v4()->to_string();
    // With count 10 off the clock, 10 % 6 is 4 and the shift is 2, so event 10 takes kDay[(9 + 2)
    // % 6], which is kDay[5], StopWork. Mid-day the shift is 0 and the same event takes kDay[3],
    // EndBreak.
    payload.kind = kDay[(n - 1 + shift) % 6];
    payload.occurred_at = "2026-03-02T08:15:00.250Z";
    payload.work_context = "Inbound dock " + std::to_string(n % 7);
    if (payload.kind == model::DesktopEventKind::WorkerNote) {
      payload.note = "Checked the pallet labels before the afternoon delivery.";
    }
    payload.narrative_attachment.source_reference_id = payload.event_id;
    // The event id and sequence go in as associated data, so a payload opens only with the id and
    // number of its own row.
    const auto sealed = cipher
                            .seal(queue::encode_payload(payload).value(),
                                  queue::payload_associated_data(payload.event_id, n))
                            .value();
    insert.reset();
    // ?6 fills both created_at and last_transition_at. Rows 3, 6, 9 and so on are left queued, the
    // others count as synced.
    insert.bind(1, std::string_view(payload.event_id))
        .bind(2, std::int64_t{n})
        .bind(3, std::string_view(n % 3 == 0 ? "queued" : "synced"))
        .bind(4, std::span<const std::uint8_t>(sealed.nonce))
        .bind(5, std::span<const std::uint8_t>(sealed.ciphertext))
        .bind(6, std::string_view(payload.occurred_at));
    check(insert.run());
  }
  check(db.execute("commit"));
}

}  // namespace tindlemarsh::bench
