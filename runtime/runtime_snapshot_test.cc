/*
 * Checks that the runtime snapshot and its JSON text agree with what the queue's database file
 * holds. The tests change the queue through the store, or write to the file through a second raw
 * connection, and then build the snapshot again and compare. The store keeps a mirror of the
 * events in memory, so much of the work here is to set an answer built from that mirror against
 * one read from the file after the mirror is dropped. Answers share text buffers with the queue,
 * so some tests also hold old answers and read them again after later changes.
 */
#include "runtime/runtime_snapshot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/identity.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"
#include "runtime/record_worker_event.h"

namespace tindlemarsh::runtime {
namespace {

using Kind = model::DesktopEventKind;
using platform::testing::TemporaryFolder;
using queue::testing::event_id;
using queue::testing::open_queue;
using queue::testing::queue_file;
using queue::testing::RawDatabase;

class RuntimeSnapshotTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the folder and the credentials must stay
  // declared before store_, which is opened from both. Destruction runs the other way, so the
  // store goes before the folder it lives in.
  RuntimeSnapshotTest() : store_(open_queue(directory_.path(), credentials_)) {}

  // Builds a new snapshot on each call, so two calls around a change show the state before and
  // after it.
  support::PiecedText answer() { return to_json(build_runtime_snapshot(store_).value()); }
  std::string snapshot_json() { return answer().joined(); }
  // Opens the same file the store has open, so a test can read or change rows without the store
  // taking part.
  RawDatabase raw() { return RawDatabase(queue_file(directory_.path())); }

  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  queue::QueueStore store_;
};

TEST_F(RuntimeSnapshotTest, AnEmptyQueueHasEveryMemberInOrder) {
  // Compared as raw text, because parsing into nlohmann::json sorts the keys and would hide a
  // change in member order.
  EXPECT_EQ(snapshot_json(),
            R"({"runtime":{"mode":"idle","workContext":null,"activeSince":null,)"
            R"("sessionStartedAt":null},"networkMode":"online","queueCounts":{"total":0,)"
            R"("pending":0,"queued":0,"heldOffline":0,"syncing":0,"synced":0,"rejected":0},)"
            R"("syncMetadata":{"lastAttemptAt":null,"lastSuccessfulSyncAt":null,)"
            R"("lastFailureAt":null},"events":[],"schemaVersion":2,)"
            R"("storageMode":"encrypted_sqlite",)"
            R"("encryptionStatus":"aes_256_gcm_os_credential_vault","platform":")" +
                std::string(platform::kBuildPlatform) +
                R"(","narrativeCapability":"future_not_implemented"})");
}

TEST_F(RuntimeSnapshotTest, AnEventIsWrittenWithAllItsMembers) {
  const std::string id = event_id(1);
  ASSERT_TRUE(store_.record_event(id, Kind::StartWork, "Dock \"4\"", std::nullopt));
  // The time is set while recording, so the test can't know it beforehand. It reads the stored
  // value and expects it as the event's occurredAt and lastTransitionAt and as the runtime's
  // activeSince and sessionStartedAt.
  const std::string at = raw().single("select created_at from queued_events");
  const std::string json = snapshot_json();
  const std::string expected_event =
      R"({"eventId":")" + id + R"(","sequence":1,"kind":"start_work","occurredAt":")" + at +
      R"(","workContext":"Dock \"4\"","note":null,"lifecycle":"queued","attemptCount":0,)"
      R"("recoveryCount":0,"lastTransitionAt":")" +
      at +
      R"(","lastError":null,"serverEventId":null,"serverStatus":null,"serverReceivedAt":null,)"
      R"("serverReviewReasonCodes":[],"narrativeAttachment":{"sourceReferenceId":")" +
      id +
      R"(","sourceClass":"worker_explicit_control","rawReferenceSchemaVersion":1,)"
      R"("narrativeCapability":"future_not_implemented"}})";
  // The brackets on both sides of the event make the match fail if the list held a second one.
  EXPECT_NE(json.find(R"("events":[)" + expected_event + "]"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("runtime":{"mode":"working","workContext":"Dock \"4\"","activeSince":")" +
                      at + R"(","sessionStartedAt":")" + at + "\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("queueCounts":{"total":1,"pending":1,"queued":1,"heldOffline":0,)"
                      R"("syncing":0,"synced":0,"rejected":0})"),
            std::string::npos);
}

TEST_F(RuntimeSnapshotTest, CountsOrderAndMetadataFollowTheRows) {
  for (int n = 1; n <= 6; ++n) {
    // Event 1 starts work and the other five are notes, which leave the mode alone, so the
    // snapshot ends in Working.
    ASSERT_TRUE(store_.record_event(event_id(n), n == 1 ? Kind::StartWork : Kind::WorkerNote,
                                    "Dock", "note"));
  }
  auto db = raw();
  // Gives the six rows a spread of lifecycles: sequences 1 to 4 become synced, rejected, syncing
  // and held_offline, and 5 and 6 are queued. Only row 1 gets the server members and the error, so
  // they can be looked for in one known event.
  db.execute(
      "update queued_events set lifecycle = case sequence when 1 then 'synced' when 2 then "
      "'rejected' when 3 then 'syncing' when 4 then 'held_offline' else 'queued' end;"
      "update queued_events set server_status = 'review_required', server_event_id = 'srv', "
      "server_received_at = 'r', server_review_reason_codes = '[\"late\",\"edit\"]', "
      "last_error = 'e' where sequence = 1;"
      "insert into queue_metadata values ('last_attempt_at', 'a'), "
      "('last_successful_sync_at', 's'), ('last_failure_at', 'f')");

  const auto snapshot = build_runtime_snapshot(store_).value();
  // The values run in the order the JSON writes them: total, pending, queued, heldOffline,
  // syncing, synced, rejected. Pending covers what is still to be settled: 2 queued + 1 held + 1
  // syncing = 4, leaving out the synced and the rejected row.
  EXPECT_EQ(snapshot.queue_counts, (QueueCounts{6, 4, 2, 1, 1, 1, 1}));
  ASSERT_EQ(snapshot.events.size(), 6u);
  // The snapshot lists events oldest first, with sequences 1 to 6.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(snapshot.events[i].sequence, int(i) + 1);
  EXPECT_EQ(snapshot.runtime.mode, model::RuntimeMode::Working);

  const auto json = nlohmann::json::parse(to_json(snapshot).joined());
  EXPECT_EQ(json["syncMetadata"],
            nlohmann::json::parse(
                R"({"lastAttemptAt":"a","lastSuccessfulSyncAt":"s","lastFailureAt":"f"})"));
  // The JSON lists them newest first, the reverse of the snapshot, so index 5 of six is sequence
  // 1, the row given the server members above.
  const auto& oldest = json["events"][5];
  EXPECT_EQ(oldest["serverReviewReasonCodes"], nlohmann::json::parse(R"(["late","edit"])"));
  EXPECT_EQ(oldest["serverStatus"], "review_required");
  EXPECT_EQ(oldest["lastError"], "e");
  EXPECT_EQ(oldest["lifecycle"], "synced");
}

TEST_F(RuntimeSnapshotTest, AnOfflineQueueSaysSo) {
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(store_.record_event(event_id(n), Kind::WorkerNote, "Dock", "n"));
  }
  ASSERT_TRUE(store_.set_network_mode(queue::NetworkMode::Offline));
  const auto snapshot = build_runtime_snapshot(store_).value();
  EXPECT_EQ(snapshot.network_mode, queue::NetworkMode::Offline);
  // Going offline turns the three queued events into held ones: queued drops to 0 and heldOffline
  // rises to 3, while pending stays 3.
  EXPECT_EQ(snapshot.queue_counts, (QueueCounts{3, 3, 0, 3, 0, 0, 0}));
}

// Uses n for both the id and the sequence, so it fits an event only where event_id(n) was the nth
// one recorded.
queue::DesktopSyncReceipt receipt(int n, queue::ReceiptStatus status) {
  queue::DesktopSyncReceipt r;
  r.event_id = event_id(n);
  r.sequence = n;
  r.status = status;
  return r;
}

// What the queue holds after each change it makes must be what reading the file anew gives.
TEST_F(RuntimeSnapshotTest, AfterEveryChangeTheAnswerIsThatOfAFreshRead) {
  using Change = std::function<queue::QueueResult<void>()>;
  const auto record = [&](int n, Kind kind, std::optional<std::string> context,
                          std::optional<std::string> note) -> Change {
    // Copies the arguments, because the change runs later in the loop, after record() has returned
    // and its parameters are gone.
    return [=, this] { return record_worker_event(store_, {event_id(n), kind, context, note}); };
  };
  const auto claim = [&](int limit) -> Change {
    // Drops the claimed events and passes on only the error, so that a claim fits the same Change
    // type as the other steps.
    return [=, this]() -> queue::QueueResult<void> {
      auto claimed = store_.claim_events_for_sync(limit);
      if (!claimed) return tl::unexpected(claimed.error());
      return {};
    };
  };
  // The steps run in this order on one store and lean on each other: receipts need the claim
  // before them, and the end of the break needs its start.
  const struct {
    const char* what;
    Change change;
  } steps[] = {
      {"start work", record(1, Kind::StartWork, "Dock \"4\"", std::nullopt)},
      {"a note", record(2, Kind::WorkerNote, std::nullopt, "Pallet\nlabels")},
      {"a break", record(3, Kind::StartBreak, std::nullopt, std::nullopt)},
      {"offline", [&] { return store_.set_network_mode(queue::NetworkMode::Offline); }},
      {"held offline", record(4, Kind::EndBreak, std::nullopt, std::nullopt)},
      {"online", [&] { return store_.set_network_mode(queue::NetworkMode::Online); }},
      {"a claim", claim(3)},
      {"receipts",
       [&] {
         // Answers events 1 to 3 with a different outcome each, so one batch covers received,
         // review required and rejected.
         queue::DesktopSyncResponse response;
         response.synced_at = "2026-03-02T09:00:00.000Z";
         auto received = receipt(1, queue::ReceiptStatus::Received);
         received.server_event_id = support::parse_uuid(event_id(7));
         received.received_at = "2026-03-02T08:59:59.000Z";
         auto review = receipt(2, queue::ReceiptStatus::ReviewRequired);
         review.review_reason_codes = {"late", "edited"};
         response.receipts = {received, review, receipt(3, queue::ReceiptStatus::Rejected)};
         return store_.apply_sync_receipts(response);
       }},
      {"another claim", claim(1)},
      {"a failure", [&] { return store_.record_sync_failure("The service did not answer."); }},
      {"a recovery rehearsal", [&] { return store_.run_recovery_simulation(); }},
      {"a claim, then a note before any answer",
       [&]() -> queue::QueueResult<void> {
         if (auto claimed = claim(1)(); !claimed) return claimed;
         return record(7, Kind::WorkerNote, std::nullopt, "Gate")();
       }},
      {"a switch", record(5, Kind::SwitchContext, "Yard", std::nullopt)},
      {"a retry in another form",
       [&] {
         std::string upper = event_id(5);
         // toupper is undefined for negative values, hence the cast to unsigned char first.
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // Carries the id of the switch above but asks for StopWork. It must succeed as a repeat
         // and store nothing, which the total of 7 after the loop confirms.
         return record_worker_event(store_, {upper, Kind::StopWork, std::nullopt, std::nullopt});
       }},
      {"stop work", record(6, Kind::StopWork, std::nullopt, std::nullopt)},
  };
  // Reads once before the first step, so that even that step changes a queue that has already been
  // read.
  ASSERT_FALSE(snapshot_json().empty());
  // Answers share the queue's text: one kept from any step still reads as it did then.
  std::vector<std::pair<support::PiecedText, std::string>> given;
  for (const auto& step : steps) {
    ASSERT_TRUE(step.change()) << step.what;
    // Each event the queue holds as its member opens to the event the file holds.
    const auto* mirror = store_.mirror().value();
    const auto stored = store_.load_events().value();
    ASSERT_EQ(mirror->events().size(), stored.size()) << step.what;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(mirror->opened(mirror->events()[i]), stored[i]) << step.what << " " << i;
    }
    auto kept = answer();
    // The text must be taken before kept is moved into the list on the next line.
    const std::string held = kept.joined();
    given.emplace_back(std::move(kept), held);
    // Without the mirror the next answer has to come from the file. It must equal the one built
    // from the mirror, and it also leaves a newly read mirror for the next step to change.
    store_.forget_mirror();
    EXPECT_EQ(snapshot_json(), held) << step.what;
    given.emplace_back(answer(), held);
  }
  // Ids 1 to 7 are each stored once.
  EXPECT_EQ(build_runtime_snapshot(store_).value().events.size(), 7u);
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Each step added two answers, so entry i belongs to step i / 2: entries 8 and 9 both come
    // from step 4, "held offline".
    EXPECT_EQ(given[i].first.joined(), given[i].second) << steps[i / 2].what;
  }
}

TEST_F(RuntimeSnapshotTest, AnAnswerKeptWhileTheHistoryOutgrowsItsRoomReadsAsItWas) {
  ASSERT_TRUE(store_.record_event(event_id(1), Kind::StartWork, "Dock", std::nullopt));
  const auto first = answer();
  const std::string first_text = first.joined();
  const std::string note(1000, 'n');
  // 79 notes of 1000 characters add about 79,000 bytes to the list, enough to push it out of its
  // first buffer.
  for (int n = 2; n <= 80; ++n) {
    ASSERT_TRUE(store_.record_event(event_id(n), Kind::WorkerNote, std::nullopt, note));
  }
  // The list no longer fits where it began: it was written into a new buffer.
  ASSERT_NE(answer().pieces()[1].owner, first.pieces()[1].owner);
  // The old answer shares ownership of the buffer it points into, so it still reads the same after
  // the queue has moved on.
  EXPECT_EQ(first.joined(), first_text);
}

TEST_F(RuntimeSnapshotTest, AChangeThatFailsLeavesTheAnswerAsTheFileIs) {
  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(store_.record_event(event_id(n), Kind::WorkerNote, "Dock", "n"));
  }
  // Claims both events so that the receipt for event 1 can apply. The text to compare with is
  // taken after this, since the claim itself changes the answer.
  ASSERT_TRUE(store_.claim_events_for_sync(2));
  const std::string before = snapshot_json();
  // The first receipt is applied, the second matches nothing: the batch is rolled back.
  queue::DesktopSyncResponse response;
  response.synced_at = "s";
  response.receipts = {receipt(1, queue::ReceiptStatus::Received),
                       receipt(9, queue::ReceiptStatus::Received)};
  ASSERT_FALSE(store_.apply_sync_receipts(response));
  EXPECT_EQ(snapshot_json(), before);
}

// Another tool changing the file while the program runs: the next command reads it anew.
TEST(HeldSnapshotTest, ChangesBehindTheProgramsBackAreReadAtTheNextCommand) {
  const struct {
    const char* what;
    std::string sql;
    // Both kinds go through one search because the loop below turns a snapshot or an error into a
    // single string.
    std::string expected;  // a piece of the answer, or the error text
  } cases[] = {
      {"a row removed", "delete from queued_events where sequence = 2",
       R"("queueCounts":{"total":2,)"},
      {"a row changed", "update queued_events set lifecycle = 'synced' where sequence = 1",
       R"("synced":1,)"},
      {"the mode changed", "update queue_metadata set value = 'offline' where key = 'network_mode'",
       R"("networkMode":"offline")"},
      {"a payload damaged",
       "update queued_events set payload_ciphertext = substr(payload_ciphertext, 1, 8) "
       "where sequence = 3",
       "The local encrypted queue could not encrypt or decrypt an event."},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder and store, so the damage done by one can't reach the next.
    TemporaryFolder directory;
    platform::MemoryCredentialStore credentials;
    auto store = open_queue(directory.path(), credentials);
    for (int n = 1; n <= 3; ++n) {
      ASSERT_TRUE(store.record_event(event_id(n), Kind::WorkerNote, "Dock", "n"));
    }
    // Makes the store read the file before it is changed, so that an answer served from memory
    // would be out of date and fail the search.
    ASSERT_TRUE(build_runtime_snapshot(store));
    RawDatabase(queue_file(directory.path())).execute(c.sql);
    const auto snapshot = build_runtime_snapshot(store);
    const std::string answer =
        snapshot ? to_json(*snapshot).joined() : snapshot.error().display_text();
    EXPECT_NE(answer.find(c.expected), std::string::npos) << c.what << ": " << answer;
  }
}

TEST(HeldSnapshotTest, AnEventAnotherConnectionRecordedIsKnownToTheRepeatCheck) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  auto first = open_queue(directory.path(), credentials);
  // Both stores use the same folder and credentials, so each can open the events the other wrote.
  auto second = open_queue(directory.path(), credentials);
  ASSERT_TRUE(record_worker_event(first, {event_id(1), Kind::StartWork, "Dock", std::nullopt}));
  ASSERT_TRUE(record_worker_event(second, {event_id(2), Kind::StartBreak, {}, {}}));

  // The break the other connection stored is in force, and its id is a repeat.
  ASSERT_TRUE(record_worker_event(first, {"{" + event_id(2) + "}", Kind::StartBreak, {}, {}}));
  // The same kind under a new id is refused, while the retry of id 2 in braces was accepted: a
  // repeat is recognised before the rule on allowed transitions is applied.
  EXPECT_EQ(
      record_worker_event(first, {event_id(3), Kind::StartBreak, {}, {}}).error().display_text(),
      "start_break is not allowed while the runtime is Break.");
  const auto snapshot = build_runtime_snapshot(first).value();
  // Two events remain: neither the repeat nor the refused break was stored.
  EXPECT_EQ(snapshot.events.size(), 2u);
  EXPECT_EQ(snapshot.runtime.mode, model::RuntimeMode::Break);
}

}  // namespace
}  // namespace tindlemarsh::runtime
