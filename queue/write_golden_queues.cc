// Writes the golden queue files of testdata/ with this build's queue code and the fixed test
// key: a queue that went through every lifecycle while online, one that went offline, and one
// in the previous version's layout. Run once when the fixtures must be made again; the golden
// tests then need the new recording times. Usage: write_golden_queues <folder>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "queue/golden_test_key.h"
#include "queue/queue_key.h"
#include "queue/queue_store.h"
#include "queue/queue_test_support.h"
#include "support/uuid.h"

namespace tindlemarsh::queue {
namespace {

using model::DesktopEventKind;

// Turns a failed step into an exception that names it. main catches it, so no later step runs on a
// queue in the wrong state.
void check(const QueueResult<void>& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().display_text());
}

// Starts from no file, so sequences begin at 1 and the numbers written into the receipts fit.
// Removing a file that isn't there is no error. The fixed key is put into the credential store
// before the queue is opened. The callers declare keys ahead of the store, so it outlives the
// store.
QueueStore open_fresh(const std::filesystem::path& file, platform::MemoryCredentialStore& keys) {
  std::filesystem::remove(file);
  keys.put(platform::kCredentialService, kQueueKeyEntry, std::string(testing::kGoldenTestQueueKey));
  auto store = QueueStore::open(file, keys);
  if (!store) throw std::runtime_error("open: " + store.error().display_text());
  return std::move(*store);
}

// The claimed events are dropped, since only the change to the rows is wanted. An empty queue or
// offline mode makes a claim fail, which ends the run.
void claim(QueueStore& store, std::int64_t limit) {
  auto claimed = store.claim_events_for_sync(limit);
  if (!claimed) throw std::runtime_error("claim: " + claimed.error().display_text());
}

// Both text arguments must be non-null. A receipt without a server id or received time, such as
// the conflict below, is filled in by hand.
DesktopSyncReceipt receipt(const char* event_id, std::int64_t sequence, ReceiptStatus status,
                           const char* server_event_id, const char* received_at) {
  DesktopSyncReceipt receipt;
  receipt.event_id = event_id;
  receipt.sequence = sequence;
  receipt.status = status;
  receipt.server_event_id = support::parse_uuid(server_event_id);
  receipt.received_at = received_at;
  return receipt;
}

constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

// queued, syncing, synced (received, duplicate, review) and rejected (rejected, conflict).
void write_online_queue(const std::filesystem::path& file) {
  platform::MemoryCredentialStore keys;
  auto store = open_fresh(file, keys);
  // Sequences follow the order of these calls, and the receipts below name them by number. Moving
  // or adding a record call means renumbering the receipts.
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a01", DesktopEventKind::StartWork,
                           "Dock 4 – night shift", std::nullopt),
        "record 1");
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a02", DesktopEventKind::StartBreak,
                           "Dock 4 – night shift", std::nullopt),
        "record 2");
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a03", DesktopEventKind::EndBreak,
                           "Dock 4 – night shift", std::nullopt),
        "record 3");
  // A hex escape runs on for as long as hex digits follow, so the space after the last one keeps
  // the "f" of the next word out of it. The note covers both a four-byte UTF-8 character and
  // embedded quotes.
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a04", DesktopEventKind::WorkerNote,
                           "Dock 4 – night shift", "Pallet jack \xF0\x9F\x94\xA7 fixed, \"bay 2\""),
        "record 4");
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a05", DesktopEventKind::SwitchContext,
                           "Loading bay", std::nullopt),
        "record 5");
  // Ten is more than the five rows recorded, so all of them are claimed and can take a receipt.
  claim(store, 10);

  DesktopSyncResponse response;
  // Dereferenced unchecked, so these literals have to remain readable UUIDs.
  response.device_id = *support::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  response.organization_id = *support::parse_uuid("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  response.synced_at = "2026-03-02T08:00:02.500+00:00";
  response.receipts.push_back(
      receipt("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a01", 1, ReceiptStatus::Received,
              "a1000000-0000-4000-8000-000000000001", "2026-03-02T08:00:01.100+00:00"));
  auto duplicate = receipt("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a02", 2, ReceiptStatus::Duplicate,
                           "a1000000-0000-4000-8000-000000000002", "2026-03-01T22:10:00+00:00");
  // Makes this duplicate end with the review_required status; without it the row would be stored
  // as received.
  duplicate.ingest_status = "review_required";
  response.receipts.push_back(duplicate);
  auto review = receipt("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a03", 3, ReceiptStatus::ReviewRequired,
                        "a1000000-0000-4000-8000-000000000003", "2026-03-02T08:00:01.300+00:00");
  review.review_reason_codes = {"late_entry", "break_over_limit"};
  response.receipts.push_back(review);
  auto rejected = receipt("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a04", 4, ReceiptStatus::Rejected,
                          "a1000000-0000-4000-8000-000000000004", "2026-03-02T08:00:01.400+00:00");
  rejected.reason_code = "note_outside_session";
  response.receipts.push_back(rejected);
  DesktopSyncReceipt conflict;
  conflict.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a05";
  conflict.sequence = 5;
  conflict.status = ReceiptStatus::Conflict;
  response.receipts.push_back(conflict);
  // All five receipts are applied as one batch: a single id or sequence that doesn't match its row
  // would undo the rest too.
  check(store.apply_sync_receipts(response), "receipts");

  // Recorded after the receipts, so that events 6 and 7 are the only queued rows when the next
  // claim runs.
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a06", DesktopEventKind::WorkerNote,
                           "Loading bay", "Gate code changed"),
        "record 6");
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a07", DesktopEventKind::StopWork,
                           std::nullopt, std::nullopt),
        "record 7");
  claim(store, 10);
  // Puts 6 and 7 back to queued, each with one attempt and this text as its last error.
  check(store.record_sync_failure(kUnreachable), "failure");
  check(store.run_recovery_simulation(), "recovery");
  // The final claim takes the oldest queued row, so event 8 is picked only if no earlier row is
  // queued.
  check(store.record_event("3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a08", DesktopEventKind::StartWork,
                           "Yard", std::nullopt),
        "record 8");
  // Left in syncing, as a program that ended during a delivery leaves it.
  claim(store, 1);
}

// held_offline three ways: recorded offline, released offline, recovered offline.
void write_offline_queue(const std::filesystem::path& file) {
  platform::MemoryCredentialStore keys;
  auto store = open_fresh(file, keys);
  check(store.record_event("5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e01", DesktopEventKind::StartWork,
                           "Cold store", std::nullopt),
        "record 1");
  check(store.record_event("5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e02", DesktopEventKind::StartBreak,
                           "Cold store", std::nullopt),
        "record 2");
  // Claims events 1 and 2 before the switch. Once offline, a claim is refused.
  claim(store, 10);
  // The two claimed rows stay in syncing through the switch, which is what lets the failure below
  // release them while offline.
  check(store.set_network_mode(NetworkMode::Offline), "offline");
  check(store.record_event("5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e03", DesktopEventKind::EndBreak,
                           "Cold store", std::nullopt),
        "record 3");
  // Because the mode is already offline, events 1 and 2 go to held_offline. Called before the
  // switch, this would have returned them to queued.
  check(store.record_sync_failure(kUnreachable), "failure");
  check(store.run_recovery_simulation(), "recovery");
}

// The previous version's layout over rows sealed by this build, made the way the schema test
// makes it: the four old lifecycles and the old name of the offline mode.
void write_version_1_queue(const std::filesystem::path& file) {
  {
    // The inner block closes the store before the raw handle changes the same file.
    platform::MemoryCredentialStore keys;
    auto store = open_fresh(file, keys);
    check(store.record_event("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c01", DesktopEventKind::StartWork,
                             "Packing line", std::nullopt),
          "record 1");
    check(store.record_event("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c02", DesktopEventKind::WorkerNote,
                             "Packing line", "Label printer jammed"),
          "record 2");
    check(store.record_event("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c03", DesktopEventKind::StartBreak,
                             "Packing line", std::nullopt),
          "record 3");
    check(store.record_event("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c04", DesktopEventKind::EndBreak,
                             "Packing line", std::nullopt),
          "record 4");
  }
  testing::RawDatabase raw(file);
  testing::downgrade_to_version_1(raw, "offline_simulation");
  // By sequence: 1 is queued with no attempts, 2 is held_offline with no attempts and the error
  // text, 3 is simulated_in_flight and 4 simulated_acknowledged, each with one attempt. The last
  // case has no else, so last_error becomes null on rows 1, 3 and 4.
  raw.execute(
      "update queued_events set lifecycle = case sequence when 1 then 'queued' when 2 then "
      "'held_offline' when 3 then 'simulated_in_flight' else 'simulated_acknowledged' end, "
      "attempt_count = case when sequence > 2 then 1 else 0 end, "
      "last_error = case sequence when 2 then 'Held while the simulated network was offline.' "
      "end;");
}

}  // namespace
}  // namespace tindlemarsh::queue

// Exits with 2 for a wrong call and 1 for a failed step.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_golden_queues <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // The files are written in turn, each with its own store and credentials. A failure skips the
  // files after it but leaves those already written in place.
  try {
    tindlemarsh::queue::write_online_queue(folder / "queue-v2-online.sqlite3");
    tindlemarsh::queue::write_offline_queue(folder / "queue-v2-offline.sqlite3");
    tindlemarsh::queue::write_version_1_queue(folder / "queue-v1.sqlite3");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "write_golden_queues: %s\n", failure.what());
    return 1;
  }
  return 0;
}
