/*
 * Drives a queue store through the life of a sync batch and checks what each step leaves in the
 * database file. A claim turns queued rows into syncing ones; receipts then settle them, or a
 * recorded failure sends them back to wait. The store makes these changes, while a raw connection
 * to the same file plants column values and reads the outcome. The claim has to come first,
 * because receipts are matched against claimed rows only. Each test starts with its own folder,
 * credentials and store.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

using model::DesktopEventKind;
using platform::testing::TemporaryFolder;
using testing::event_id;
using testing::open_queue;
using testing::queue_file;
using testing::RawDatabase;
using Rows = std::vector<std::string>;

class SyncBookkeepingTest : public ::testing::Test {
 protected:
  SyncBookkeepingTest()
      : store_(open_queue(directory_.path(), credentials_)), raw_(queue_file(directory_.path())) {}

  // On a fresh queue event n gets sequence n, which receipt() relies on. Sequence 1 is a StartWork
  // without a note and the rest are notes. A failed ASSERT here leaves only this helper, not the
  // calling test.
  void record(int count) {
    for (int n = 1; n <= count; ++n) {
      ASSERT_TRUE(store_.record_event(
          event_id(n), n == 1 ? DesktopEventKind::StartWork : DesktopEventKind::WorkerNote, "Dock",
          n == 1 ? std::nullopt : std::optional<std::string>("note")));
    }
  }
  std::string metadata(const std::string& key) {
    auto values = raw_.column("select value from queue_metadata where key = '" + key + "'");
    return values.empty() ? "<none>" : values[0];
  }
  // Ordered by sequence, so index i of the result belongs to the event with sequence i + 1.
  Rows column(const std::string& expression) {
    return raw_.column("select " + expression + " from queued_events order by sequence");
  }
  // Id and sequence both come from n, since a receipt must agree with its row in both. Optional
  // members stay unset for the test to fill in.
  DesktopSyncReceipt receipt(int n, ReceiptStatus status) {
    DesktopSyncReceipt r;
    r.event_id = event_id(n);
    r.sequence = n;
    r.status = status;
    return r;
  }

  // Members are built in this order and destroyed in reverse: the folder and the credentials must
  // exist before the store opens with them and must outlive it.
  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  QueueStore store_;
  RawDatabase raw_;
};

TEST_F(SyncBookkeepingTest, ClaimsTheOldestQueuedEventsWithinTheClampedLimit) {
  record(150);
  // With sequence 2 held back, the first hundred claimable rows are 1 and 3 to 101, so the batch
  // ends at 101 rather than 100.
  raw_.execute("update queued_events set lifecycle = 'held_offline' where sequence = 2");
  const auto first = store_.claim_events_for_sync(100).value();
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front().sequence, 1);
  EXPECT_EQ(first.back().sequence, 101);
  for (std::size_t i = 1; i < first.size(); ++i)
    EXPECT_LT(first[i - 1].sequence, first[i].sequence);
  EXPECT_EQ(first[0].work_context, "Dock");
  EXPECT_FALSE(first[0].note);

  // A claim stamps its rows and last_attempt_at with the same time. This is checked before the
  // next claim, which adds more syncing rows and would spoil the count.
  EXPECT_EQ(raw_.single("select count(*) from queued_events where lifecycle = 'syncing' and "
                        "attempt_count = 1 and last_transition_at = (select value from "
                        "queue_metadata where key = 'last_attempt_at')"),
            "100");
  // Of 150 rows one is held and 100 are already syncing, which leaves 49. After that nothing is
  // queued, and an empty claim is an error rather than an empty batch.
  EXPECT_EQ(store_.claim_events_for_sync(250).value().size(), 49u);
  EXPECT_EQ(store_.claim_events_for_sync(250).error().display_text(),
            "There are no queued events to sync.");
}

// Zero and negative limits are raised to one. Three rows are recorded so that the second claim
// still finds one.
TEST_F(SyncBookkeepingTest, ALimitOfZeroClaimsOne) {
  record(3);
  EXPECT_EQ(store_.claim_events_for_sync(0).value().size(), 1u);
  EXPECT_EQ(store_.claim_events_for_sync(-5).value().size(), 1u);
}

TEST_F(SyncBookkeepingTest, OfflineRefusesTheClaimAndChangesNothing) {
  record(2);
  ASSERT_TRUE(store_.set_network_mode(NetworkMode::Offline));
  // Taken after the switch, because going offline itself moves queued rows to held_offline.
  const std::string before = raw_.single(
      "select group_concat(lifecycle || last_transition_at) "
      "from queued_events");
  EXPECT_EQ(store_.claim_events_for_sync(100).error().display_text(),
            "Return to online mode before syncing queued events.");
  // A refused claim does not count as an attempt.
  EXPECT_EQ(metadata("last_attempt_at"), "<none>");
  EXPECT_EQ(raw_.single("select group_concat(lifecycle || last_transition_at) from queued_events"),
            before);
}

TEST_F(SyncBookkeepingTest, EachReceiptStatusStoresItsColumns) {
  record(7);
  ASSERT_EQ(store_.claim_events_for_sync(100).value().size(), 7u);
  // Planted so that its absence at the end shows that applying receipts removes an earlier failure
  // time.
  raw_.execute("insert into queue_metadata values ('last_failure_at', 'earlier')");

  DesktopSyncResponse response;
  response.synced_at = "2026-02-01T10:00:00.123456+00:00";
  auto received = receipt(1, ReceiptStatus::Received);
  received.server_event_id = support::parse_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E");
  received.received_at = "2026-02-01T09:59:59Z";
  // A duplicate without an ingest status is stored as received; with one, as below, that status is
  // stored instead.
  auto duplicate_bare = receipt(2, ReceiptStatus::Duplicate);
  auto duplicate_ingested = receipt(3, ReceiptStatus::Duplicate);
  duplicate_ingested.ingest_status = "review_required";
  auto review = receipt(4, ReceiptStatus::ReviewRequired);
  review.review_reason_codes = {"late_entry", "manual_edit"};
  // Without a reason code the stored error falls back to invalid_event.
  auto rejected_bare = receipt(5, ReceiptStatus::Rejected);
  auto rejected_reason = receipt(6, ReceiptStatus::Rejected);
  rejected_reason.reason_code = "outside_shift";
  auto conflict = receipt(7, ReceiptStatus::Conflict);
  // Receipts may come in any order.
  response.receipts = {conflict, received,      duplicate_bare, duplicate_ingested,
                       review,   rejected_bare, rejected_reason};
  ASSERT_TRUE(store_.apply_sync_receipts(response));

  // Read by sequence, so the shuffled order of the receipts does not show. Rejected and conflict
  // share the lifecycle rejected and differ in server_status.
  EXPECT_EQ(column("lifecycle || ' ' || server_status || ' ' || coalesce(last_error, '-')"),
            (Rows{"synced received -", "synced received -", "synced review_required -",
                  "synced review_required -",
                  "rejected rejected The server rejected this event: invalid_event.",
                  "rejected rejected The server rejected this event: outside_shift.",
                  "rejected conflict The server found an idempotency conflict. The original raw "
                  "event was preserved."}));
  // The server's id is stored in lower case, its time as sent, and a missing list of review codes
  // as an empty JSON array.
  EXPECT_EQ(column("coalesce(server_event_id, '-') || ' ' || coalesce(server_received_at, '-') "
                   "|| ' ' || server_review_reason_codes")[0],
            "0f8fad5b-d9cb-469f-a165-70867728950e 2026-02-01T09:59:59Z []");
  EXPECT_EQ(column("server_review_reason_codes")[3], R"(["late_entry","manual_edit"])");
  // The response's synced_at becomes the transition time of all seven rows. The attempt count
  // stays at 1, as the claim has already counted it.
  EXPECT_EQ(raw_.single("select count(*) from queued_events where last_transition_at = "
                        "'2026-02-01T10:00:00.123456+00:00' and attempt_count = 1"),
            "7");
  EXPECT_EQ(metadata("last_successful_sync_at"), "2026-02-01T10:00:00.123456+00:00");
  EXPECT_EQ(metadata("last_failure_at"), "<none>");
}

TEST_F(SyncBookkeepingTest, AReceiptThatMatchesNoClaimedRowUndoesTheWholeBatch) {
  record(3);
  ASSERT_TRUE(store_.claim_events_for_sync(2));
  // Rows 1 and 2 are syncing here and row 3 is still queued.
  const std::string before = raw_.single(
      "select group_concat(lifecycle || coalesce(server_status, '') || last_transition_at) from "
      "queued_events");
  const struct {
    const char* what;
    DesktopSyncReceipt second;
  } cases[] = {
      {"unknown event", receipt(9, ReceiptStatus::Received)},
      {"wrong sequence",
       [&] {
         auto r = receipt(2, ReceiptStatus::Received);
         // The id belongs to a claimed row, but the sequence is that of another event.
         r.sequence = 3;
         return r;
       }()},
      {"not claimed", receipt(3, ReceiptStatus::Received)},
      {"the same event twice", receipt(1, ReceiptStatus::Received)},
      {"another form than the one sent",
       [&] {
         auto r = receipt(2, ReceiptStatus::Received);
         // Braces still name the same UUID, yet receipts must carry the exact form that the claim
         // handed out.
         r.event_id = "{" + r.event_id + "}";
         return r;
       }()},
  };
  for (const auto& c : cases) {
    DesktopSyncResponse response;
    response.synced_at = "s";
    // A good receipt goes first, so its change must be taken back when the second fails. That also
    // leaves row 1 claimed for the next case.
    response.receipts = {receipt(1, ReceiptStatus::Received), c.second};
    const auto applied = store_.apply_sync_receipts(response);
    ASSERT_FALSE(applied) << c.what;
    EXPECT_EQ(applied.error().display_text(),
              "The sync service returned a receipt for an unknown local event.");
    EXPECT_EQ(raw_.single("select group_concat(lifecycle || coalesce(server_status, '') || "
                          "last_transition_at) from queued_events"),
              before)
        << c.what;
    EXPECT_EQ(metadata("last_successful_sync_at"), "<none>");
  }
}

TEST_F(SyncBookkeepingTest, RowsOfEarlierBuildsAreSentAndSettledInTheLowerCaseHyphenatedForm) {
  // Earlier builds stored the id in the form it came in.
  std::string upper = event_id(1);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string digits = event_id(3);
  std::erase(digits, '-');
  const std::string stored[] = {"{" + upper + "}", "urn:uuid:" + event_id(2), digits};
  for (const auto& id : stored) {
    // Calls the store directly, since record_worker_event would rewrite the id to the lower-case
    // hyphenated form before storing it.
    ASSERT_TRUE(store_.record_event(id, DesktopEventKind::WorkerNote, "Dock", "note"));
  }

  const auto claimed = store_.claim_events_for_sync(10).value();
  ASSERT_EQ(claimed.size(), 3u);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(claimed[n - 1].event_id, event_id(n));

  DesktopSyncResponse response;
  response.synced_at = "2026-03-02T09:00:00.000Z";
  response.receipts = {receipt(1, ReceiptStatus::Received), receipt(2, ReceiptStatus::Duplicate),
                       receipt(3, ReceiptStatus::Received)};
  ASSERT_TRUE(store_.apply_sync_receipts(response));
  EXPECT_EQ(column("lifecycle"), (Rows{"synced", "synced", "synced"}));
  // Only what is sent is normalized; the ids in the file keep their old form after settling.
  EXPECT_EQ(column("event_id"), (Rows{stored[0], stored[1], stored[2]}));
}

TEST_F(SyncBookkeepingTest, AFailureReturnsTheBatchWithItsText) {
  record(3);
  // Values that neither the claim nor the failure may touch; they must come back unchanged below.
  raw_.execute("update queued_events set recovery_count = 2, server_status = 'kept'");
  ASSERT_TRUE(store_.claim_events_for_sync(2));
  ASSERT_TRUE(store_.record_sync_failure("The enrollment request was rejected."));
  // Only the two claimed rows get the attempt and the error text; the third was never in the
  // batch.
  EXPECT_EQ(column("lifecycle || ' ' || attempt_count || ' ' || recovery_count || ' ' || "
                   "server_status || ' ' || coalesce(last_error, '-')"),
            (Rows{"queued 1 2 kept The enrollment request was rejected.",
                  "queued 1 2 kept The enrollment request was rejected.", "queued 0 2 kept -"}));
  EXPECT_EQ(metadata("last_failure_at"),
            raw_.single("select last_transition_at from queued_events where sequence = 1"));

  // The mode switched during the exchange decides where the rows go back to.
  ASSERT_TRUE(store_.claim_events_for_sync(1));
  ASSERT_TRUE(store_.set_network_mode(NetworkMode::Offline));
  // Going offline holds the waiting rows at once but leaves the claimed one syncing until its
  // exchange ends.
  EXPECT_EQ(column("lifecycle"), (Rows{"syncing", "held_offline", "held_offline"}));
  ASSERT_TRUE(store_.record_sync_failure("x"));
  EXPECT_EQ(column("lifecycle"), (Rows{"held_offline", "held_offline", "held_offline"}));
}

TEST_F(SyncBookkeepingTest, AVeryLongFailureIsStoredCutBetweenCharacters) {
  record(2);
  // A refusal of a mebibyte, with the cut falling inside a two-byte character.
  std::string refusal(1020, 'r');
  for (int i = 0; i < 500'000; ++i) refusal += "\u00e9";
  ASSERT_TRUE(store_.claim_events_for_sync(2));
  ASSERT_TRUE(store_.record_sync_failure(refusal));

  // The ellipsis takes three bytes, giving 1020 + 3 = 1023. One more two-byte character would make
  // 1025, over the bound of 1024.
  const std::string kept = std::string(1020, 'r') + "\u2026";
  EXPECT_EQ(column("last_error"), (Rows{kept, kept}));
  const auto events = store_.load_events().value();
  EXPECT_EQ(events[0].last_error, kept);
  // The copy the store holds in memory must carry the same cut text as the file, not the full
  // refusal.
  const auto* held = store_.mirror().value();
  EXPECT_EQ(held->opened(held->events()[1]).value().last_error, kept);

  // Up to the bound a text is kept as it is.
  const std::string whole(1024, 'w');
  // The failure put both rows back to queued, so they can be claimed again, and the new text
  // replaces the old one.
  ASSERT_TRUE(store_.claim_events_for_sync(2));
  ASSERT_TRUE(store_.record_sync_failure(whole));
  EXPECT_EQ(column("last_error"), (Rows{whole, whole}));
}

}  // namespace
}  // namespace tindlemarsh::queue
