// Queue files written by an earlier build (testdata/, made by write_golden_queues) opened by
// this one. Every sealed byte is fixed there, so a change to the associated-data label, the
// nonce and tag layout, the payload codec or the row form shows up here as a failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "queue/clock.h"
#include "queue/golden_test_key.h"
#include "queue/queue_key.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

using model::DesktopEventKind;
using platform::testing::TemporaryFolder;
using testing::queue_file;
using testing::RawDatabase;

using Texts = std::vector<std::string>;

// Every field of one opened event; the narrative attachment is the same for all of them.
struct GoldenEvent {
  // The defaults describe an event that waits in the queue and was never tried: no attempts, no
  // error and no receipt. A test can leave out the fields that keep them, but must name the others
  // in the order declared here, as designated initialisers require.
  std::string event_id{};
  std::int64_t sequence = 0;
  DesktopEventKind kind = DesktopEventKind::StartWork;
  std::string occurred_at{};
  std::optional<std::string> work_context{};
  std::optional<std::string> note{};
  EventLifecycle lifecycle = EventLifecycle::Queued;
  std::int64_t attempt_count = 0;
  std::int64_t recovery_count = 0;
  std::string last_transition_at{};
  // Moved by the open itself, which stamps it with its own time.
  bool moved_at_open = false;
  std::optional<std::string> last_error{};
  std::optional<std::string> server_event_id{};
  std::optional<std::string> server_status{};
  std::optional<std::string> server_received_at{};
  Texts server_review_reason_codes{};
};

// Expected on rows that the open does not move, one in each v2 file, so it is the text stored
// there and stays fixed even if the program's own wording changes.
constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";
// In the online file this goes with the row that the open itself recovers; in the offline file it
// belongs to a row recovered earlier.
constexpr const char* kRecovered =
    "Recovered an interrupted hosted delivery. The event remains queued for an idempotent retry.";

// Each test gets its own folder, credential store and time marks. A test may call copy_golden
// first to look at the stored rows, then open_golden, which notes the time on both sides of the
// open; expect_events needs those times for rows that the open moved.
class GoldenQueueTest : public ::testing::Test {
 protected:
  // A copy of the golden file in a scratch folder, opened with the test key; the committed file
  // itself is never opened, since opening writes.
  void copy_golden(const std::string& name) {
    // copy_file throws if the target exists, so a second copy into the same folder fails instead
    // of replacing a queue already opened.
    std::filesystem::copy_file(std::filesystem::path(GOLDEN_QUEUE_DIR) / name,
                               queue_file(directory_.path()));
  }
  QueueStore open_golden(const std::string& name) {
    // Skipped after an explicit copy_golden, so the test opens the very file it has just
    // inspected. The name has no effect then.
    if (!std::filesystem::exists(queue_file(directory_.path()))) copy_golden(name);
    // The key must be in place before the open: the payloads are sealed with it, and no other key
    // opens them.
    credentials_.put(platform::kCredentialService, kQueueKeyEntry,
                     std::string(testing::kGoldenTestQueueKey));
    // The two readings enclose the open, so a time that it stamps must lie between them, with
    // equality allowed because a fast open can fall within one millisecond.
    before_open_ = utc_now_rfc3339();
    auto store = QueueStore::open(queue_file(directory_.path()), credentials_);
    after_open_ = utc_now_rfc3339();
    // ASSERT macros work in void functions only and so cannot be used here; the exception reaches
    // GoogleTest, which reports the test as failed.
    if (!store) throw std::runtime_error(store.error().display_text());
    return std::move(*store);
  }

  // A new connection for each call, used by the tests only within one expression, so none of these
  // stays open while the store opens the file.
  RawDatabase raw() { return RawDatabase(queue_file(directory_.path())); }

  // A failed ASSERT leaves this helper but not the test, which goes on to its later checks.
  void expect_events(QueueStore& store, const std::vector<GoldenEvent>& expected) {
    const auto events = store.load_events();
    ASSERT_TRUE(events) << events.error().display_text();
    // Must stop here on a mismatch, since the loop indexes both lists by the expected size. Rows
    // are matched by position, so the expected list has to be in sequence order.
    ASSERT_EQ(events->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const QueuedEventView& actual = events->at(i);
      const GoldenEvent& want = expected[i];
      SCOPED_TRACE("event " + want.event_id);
      EXPECT_EQ(actual.event_id, want.event_id);
      EXPECT_EQ(actual.sequence, want.sequence);
      EXPECT_EQ(actual.kind, want.kind);
      EXPECT_EQ(actual.occurred_at, want.occurred_at);
      EXPECT_EQ(actual.work_context, want.work_context);
      EXPECT_EQ(actual.note, want.note);
      EXPECT_EQ(actual.lifecycle, want.lifecycle);
      EXPECT_EQ(actual.attempt_count, want.attempt_count);
      EXPECT_EQ(actual.recovery_count, want.recovery_count);
      if (want.moved_at_open) {
        // Compares texts, which works because the format has a fixed width and runs from year to
        // millisecond, so alphabetical order is time order.
        EXPECT_GE(actual.last_transition_at, before_open_);
        EXPECT_LE(actual.last_transition_at, after_open_);
      } else {
        EXPECT_EQ(actual.last_transition_at, want.last_transition_at);
      }
      EXPECT_EQ(actual.last_error, want.last_error);
      EXPECT_EQ(actual.server_event_id, want.server_event_id);
      EXPECT_EQ(actual.server_status, want.server_status);
      EXPECT_EQ(actual.server_received_at, want.server_received_at);
      EXPECT_EQ(actual.server_review_reason_codes, want.server_review_reason_codes);
      // The reference must be the event's own id, so an attachment taken from another event fails
      // here.
      EXPECT_EQ(actual.narrative_attachment.source_reference_id, want.event_id);
      EXPECT_EQ(actual.narrative_attachment.source_class, "worker_explicit_control");
      EXPECT_EQ(actual.narrative_attachment.raw_reference_schema_version, 1);
      EXPECT_EQ(actual.narrative_attachment.narrative_capability, "future_not_implemented");
    }
  }

  std::optional<std::string> metadata(QueueStore& store, std::string_view key) {
    // An absent key gives nullopt, while a failed read makes value() throw and so fails the test
    // instead of passing for an absent key.
    return store.read_metadata(key).value();
  }

  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  std::string before_open_;
  std::string after_open_;
};

// Rows 1 to 5 are final and must come back exactly as stored; rows 7 and 8 wait and are not
// touched; row 6 alone is changed by the open.
TEST_F(GoldenQueueTest, AnOnlineQueueReadsBackEveryLifecycleAndReceipt) {
  copy_golden("queue-v2-online.sqlite3");
  // As stored: sequence 6 was left in syncing by a delivery that never ended.
  EXPECT_EQ(raw().column("select event_id || ' ' || lifecycle || ' ' || length(payload_nonce) "
                         "from queued_events order by sequence"),
            (Texts{"3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a01 synced 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a02 synced 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a03 synced 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a04 rejected 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a05 rejected 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a06 syncing 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a07 queued 12",
                   "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a08 queued 12"}));
  // Row 6 starts with two attempts and one recovery. After the open it is expected with attempts
  // still 2, recoveries 1 + 1 = 2, the state queued and a new transition time: going back to the
  // queue counts as a recovery and not as an attempt.
  EXPECT_EQ(raw().single("select attempt_count || ' ' || recovery_count || ' ' || "
                         "last_transition_at from queued_events where sequence = 6"),
            "2 1 2026-12-14T01:43:18.448Z");

  // Opening returns it to the queue, and every row opens.
  auto store = open_golden("queue-v2-online.sqlite3");

  const std::string dock = "Dock 4 – night shift";
  // Ends in +00:00 where the program's own times end in Z: a time must come back as stored, not
  // rewritten into one form. Rows 1 to 5 share it, and so does the last successful sync.
  const std::string synced_at = "2026-03-02T08:00:02.500+00:00";
  // Rows 2 and 3 need review and still count as synced, without and with reason codes. Row 4 is
  // rejected with a full receipt; row 5 is a conflict, rejected too, with neither a server id nor
  // a time. Row 7 has no work context, which must stay absent and not turn into an empty text.
  expect_events(
      store,
      {
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a01",
           .sequence = 1,
           .kind = DesktopEventKind::StartWork,
           .occurred_at = "2026-12-14T01:43:18.311Z",
           .work_context = dock,
           .lifecycle = EventLifecycle::Synced,
           .attempt_count = 1,
           .last_transition_at = synced_at,
           .server_event_id = "a1000000-0000-4000-8000-000000000001",
           .server_status = "received",
           .server_received_at = "2026-03-02T08:00:01.100+00:00"},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a02",
           .sequence = 2,
           .kind = DesktopEventKind::StartBreak,
           .occurred_at = "2026-12-14T01:43:18.332Z",
           .work_context = dock,
           .lifecycle = EventLifecycle::Synced,
           .attempt_count = 1,
           .last_transition_at = synced_at,
           .server_event_id = "a1000000-0000-4000-8000-000000000002",
           .server_status = "review_required",
           .server_received_at = "2026-03-01T22:10:00+00:00"},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a03",
           .sequence = 3,
           .kind = DesktopEventKind::EndBreak,
           .occurred_at = "2026-12-14T01:43:18.340Z",
           .work_context = dock,
           .lifecycle = EventLifecycle::Synced,
           .attempt_count = 1,
           .last_transition_at = synced_at,
           .server_event_id = "a1000000-0000-4000-8000-000000000003",
           .server_status = "review_required",
           .server_received_at = "2026-03-02T08:00:01.300+00:00",
           .server_review_reason_codes = {"late_entry", "break_over_limit"}},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a04",
           .sequence = 4,
           .kind = DesktopEventKind::WorkerNote,
           .occurred_at = "2026-12-14T01:43:18.348Z",
           .work_context = dock,
           .note = "Pallet jack \xF0\x9F\x94\xA7 fixed, \"bay 2\"",
           .lifecycle = EventLifecycle::Rejected,
           .attempt_count = 1,
           .last_transition_at = synced_at,
           .last_error = "The server rejected this event: note_outside_session.",
           .server_event_id = "a1000000-0000-4000-8000-000000000004",
           .server_status = "rejected",
           .server_received_at = "2026-03-02T08:00:01.400+00:00"},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a05",
           .sequence = 5,
           .kind = DesktopEventKind::SwitchContext,
           .occurred_at = "2026-12-14T01:43:18.356Z",
           .work_context = "Loading bay",
           .lifecycle = EventLifecycle::Rejected,
           .attempt_count = 1,
           .last_transition_at = synced_at,
           .last_error =
               "The server found an idempotency conflict. The original raw event was preserved.",
           .server_status = "conflict"},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a06",
           .sequence = 6,
           .kind = DesktopEventKind::WorkerNote,
           .occurred_at = "2026-12-14T01:43:18.388Z",
           .work_context = "Loading bay",
           .note = "Gate code changed",
           .lifecycle = EventLifecycle::Queued,
           .attempt_count = 2,
           .recovery_count = 2,
           .moved_at_open = true,
           .last_error = kRecovered},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a07",
           .sequence = 7,
           .kind = DesktopEventKind::StopWork,
           .occurred_at = "2026-12-14T01:43:18.397Z",
           .lifecycle = EventLifecycle::Queued,
           .attempt_count = 1,
           .last_transition_at = "2026-12-14T01:43:18.416Z",
           .last_error = kUnreachable},
          {.event_id = "3f2b6c1a-8d4e-4f7a-9b0c-1e2d3c4b5a08",
           .sequence = 8,
           .kind = DesktopEventKind::StartWork,
           .occurred_at = "2026-12-14T01:43:18.444Z",
           .work_context = "Yard",
           .lifecycle = EventLifecycle::Queued,
           .last_transition_at = "2026-12-14T01:43:18.444Z"},
      });

  EXPECT_EQ(store.read_network_mode().value(), NetworkMode::Online);
  EXPECT_EQ(metadata(store, "payload_encryption"), "aes_256_gcm");
  // The old transition time of row 6, so recovering that row must not count as a new attempt.
  EXPECT_EQ(metadata(store, "last_attempt_at"), "2026-12-14T01:43:18.448Z");
  EXPECT_EQ(metadata(store, "last_successful_sync_at"), synced_at);
  EXPECT_EQ(metadata(store, "last_failure_at"), "2026-12-14T01:43:18.416Z");
}

// No expected row sets moved_at_open, so the open must leave every transition time alone and the
// held events must stay held.
TEST_F(GoldenQueueTest, AnOfflineQueueReadsBackEveryHeldEvent) {
  auto store = open_golden("queue-v2-offline.sqlite3");
  const std::string cold = "Cold store";
  // Three histories of a held event: recovered once, failed on delivery, and never tried, where
  // the last transition is still the time it occurred.
  expect_events(store, {
                           {.event_id = "5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e01",
                            .sequence = 1,
                            .kind = DesktopEventKind::StartWork,
                            .occurred_at = "2026-12-14T01:43:18.529Z",
                            .work_context = cold,
                            .lifecycle = EventLifecycle::HeldOffline,
                            .attempt_count = 1,
                            .recovery_count = 1,
                            .last_transition_at = "2026-12-14T01:43:18.600Z",
                            .last_error = kRecovered},
                           {.event_id = "5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e02",
                            .sequence = 2,
                            .kind = DesktopEventKind::StartBreak,
                            .occurred_at = "2026-12-14T01:43:18.536Z",
                            .work_context = cold,
                            .lifecycle = EventLifecycle::HeldOffline,
                            .attempt_count = 1,
                            .last_transition_at = "2026-12-14T01:43:18.579Z",
                            .last_error = kUnreachable},
                           {.event_id = "5c4d3e2f-1a0b-4c9d-8e7f-6a5b4c3d2e03",
                            .sequence = 3,
                            .kind = DesktopEventKind::EndBreak,
                            .occurred_at = "2026-12-14T01:43:18.570Z",
                            .work_context = cold,
                            .lifecycle = EventLifecycle::HeldOffline,
                            .last_transition_at = "2026-12-14T01:43:18.570Z"},
                       });
  EXPECT_EQ(store.read_network_mode().value(), NetworkMode::Offline);
  EXPECT_EQ(metadata(store, "last_attempt_at"), "2026-12-14T01:43:18.553Z");
  EXPECT_EQ(metadata(store, "last_failure_at"), "2026-12-14T01:43:18.579Z");
  // No event in this file was synced, so the key is absent.
  EXPECT_EQ(metadata(store, "last_successful_sync_at"), std::nullopt);
}

TEST_F(GoldenQueueTest, AVersion1QueueIsUpgradedWithEveryEventReadable) {
  copy_golden("queue-v1.sqlite3");
  // An ASSERT, because the rest proves nothing about the upgrade if the file is already at version
  // 2. It has to run before open_golden, which upgrades the file.
  ASSERT_EQ(raw().single("pragma user_version"), "1");
  auto store = open_golden("queue-v1.sqlite3");
  // Read through a second connection while the store is open, so the new version must already be
  // committed.
  EXPECT_EQ(raw().single("pragma user_version"), "2");
  const std::string line = "Packing line";
  // Rows 3 and 4 carry the messages of the upgrade, yet have one attempt, no recovery and the time
  // they occurred as last transition: the upgrade may neither count a recovery nor stamp its own
  // time. Row 2 stays held with its own message.
  expect_events(
      store,
      {
          {.event_id = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c01",
           .sequence = 1,
           .kind = DesktopEventKind::StartWork,
           .occurred_at = "2026-12-14T01:43:18.685Z",
           .work_context = line,
           .lifecycle = EventLifecycle::Queued,
           .last_transition_at = "2026-12-14T01:43:18.685Z"},
          {.event_id = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c02",
           .sequence = 2,
           .kind = DesktopEventKind::WorkerNote,
           .occurred_at = "2026-12-14T01:43:18.692Z",
           .work_context = line,
           .note = "Label printer jammed",
           .lifecycle = EventLifecycle::HeldOffline,
           .last_transition_at = "2026-12-14T01:43:18.692Z",
           .last_error = "Held while the simulated network was offline."},
          {.event_id = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c03",
           .sequence = 3,
           .kind = DesktopEventKind::StartBreak,
           .occurred_at = "2026-12-14T01:43:18.700Z",
           .work_context = line,
           .lifecycle = EventLifecycle::Queued,
           .attempt_count = 1,
           .last_transition_at = "2026-12-14T01:43:18.700Z",
           .last_error = "An interrupted local simulation was returned to the hosted sync queue "
                         "during upgrade."},
          {.event_id = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c04",
           .sequence = 4,
           .kind = DesktopEventKind::EndBreak,
           .occurred_at = "2026-12-14T01:43:18.708Z",
           .work_context = line,
           .lifecycle = EventLifecycle::Queued,
           .attempt_count = 1,
           .last_transition_at = "2026-12-14T01:43:18.708Z",
           .last_error =
               "A prior local-only receipt was returned to the hosted sync queue during upgrade."},
      });
  // The mode is kept apart from the rows: it is offline while rows 1, 3 and 4 are queued, and
  // opening does not turn them into held ones.
  EXPECT_EQ(store.read_network_mode().value(), NetworkMode::Offline);
}

}  // namespace
}  // namespace tindlemarsh::queue
