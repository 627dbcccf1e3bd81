/*
 * Checks the encrypted queue through its public calls, on a real SQLite file in a temporary
 * folder. Cases write through a QueueStore, look at or alter the rows through a second plain
 * connection, and then compare what the store answers. Altered rows are read back with
 * load_events, which goes to the file and not to the mirror in memory. The last cases open the
 * store again, or with a missing key, a refusing credential store or a blocked folder, and so pin
 * down the order of the steps in open.
 */
#include "queue/queue_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/identity.h"
#include "platform/test_support.h"
#include "queue/queue_key.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

using model::DesktopEventKind;
using platform::testing::TemporaryFolder;
using testing::event_id;
using testing::open_queue;
using testing::queue_file;
using testing::RawDatabase;

// Compared in full below: a changed nonce, a shortened ciphertext, a renumbered row and a lost key
// must all be reported in these same words.
constexpr const char* kCryptoText =
    "The local encrypted queue could not encrypt or decrypt an event.";

// SQL that changes one byte of a blob column of the second row.
std::string flip_byte(const std::string& column, const std::string& position) {
  // `position` is an SQL expression, such as "length(payload_ciphertext) - 20", so it is put in
  // parentheses to stay one operand wherever it is pasted. substr counts from 1: position 4 keeps
  // bytes 1 to 3, replaces byte 4 and goes on from byte 5.
  const std::string p = "(" + position + ")";
  // The byte becomes 00, or 01 if it was 00 already, so it differs in either case and the length
  // stays the same. The cast is needed because || yields text, which a strict table refuses in a
  // blob column.
  return "update queued_events set " + column + " = cast(substr(" + column + ", 1, " + p +
         " - 1) || (case when substr(" + column + ", " + p +
         ", 1) = x'00' then x'01' else x'00' "
         "end) || substr(" +
         column + ", " + p + " + 1) as blob) where sequence = 2";
}

// The credential store belongs to the fixture and outlives the stores a test opens, so a second
// open() in one test finds the key that the first one wrote.
class QueueStoreTest : public ::testing::Test {
 protected:
  QueueStore open() { return open_queue(directory_.path(), credentials_); }
  // Call it after open(): connecting to a missing file would create an empty one without the
  // queue's tables.
  RawDatabase raw() { return RawDatabase(queue_file(directory_.path())); }

  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
};

TEST_F(QueueStoreTest, RecordsRowsWithOneTimeAndGrowingSequences) {
  auto store = open();
  EXPECT_EQ(store.next_sequence().value(), 1);
  ASSERT_TRUE(
      store.record_event(event_id(1), DesktopEventKind::StartWork, "Inbound dock", std::nullopt));
  ASSERT_TRUE(store.record_event(event_id(2), DesktopEventKind::WorkerNote, "Inbound dock",
                                 "Pallet jack \xF0\x9F\x94\xA7 fixed"));
  EXPECT_EQ(store.next_sequence().value(), 3);

  auto db = raw();
  // One null operand makes a whole || chain null, hence the coalesce calls. The second one yields
  // the first non-null of the three server columns, so its 'null' shows that all three are null.
  EXPECT_EQ(db.column("select sequence || ' ' || lifecycle || ' ' || attempt_count || ' ' || "
                      "recovery_count || ' ' || coalesce(last_error, 'null') || ' ' || "
                      "coalesce(server_event_id, server_status, server_received_at, 'null') || "
                      "' ' || server_review_reason_codes from queued_events order by sequence"),
            (std::vector<std::string>{"1 queued 0 0 null null []", "2 queued 0 0 null null []"}));
  // Both columns must come from one reading of the clock; two readings could differ by a
  // millisecond.
  EXPECT_EQ(db.single("select count(*) from queued_events where created_at = last_transition_at"),
            "2");
  EXPECT_EQ(db.single("select count(*) from queued_events where length(payload_nonce) = 12"), "2");

  const auto events = store.load_events().value();
  ASSERT_EQ(events.size(), 2u);
  const auto& note = events[1];
  EXPECT_EQ(note.event_id, event_id(2));
  EXPECT_EQ(note.sequence, 2);
  EXPECT_EQ(note.kind, DesktopEventKind::WorkerNote);
  EXPECT_EQ(note.work_context, "Inbound dock");
  EXPECT_EQ(note.note, "Pallet jack \xF0\x9F\x94\xA7 fixed");
  EXPECT_EQ(note.occurred_at, db.single("select created_at from queued_events where sequence = 2"));
  // regex_match must cover the whole text, so the time is exactly 24 characters, with three
  // decimals and a Z. At this fixed width, text order is time order.
  EXPECT_TRUE(
      std::regex_match(note.occurred_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(note.narrative_attachment.source_reference_id, event_id(2));
  EXPECT_EQ(note.narrative_attachment.source_class, "worker_explicit_control");
  EXPECT_EQ(note.narrative_attachment.raw_reference_schema_version, 1);
  EXPECT_EQ(note.narrative_attachment.narrative_capability, "future_not_implemented");
  EXPECT_FALSE(events[0].note.has_value());
}

TEST_F(QueueStoreTest, PayloadsAreNotStoredInTheClear) {
  auto store = open();
  ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "Secret project name",
                                 "private note"));
  auto db = raw();
  // The cast lets instr search the sealed bytes as text. One word is taken from the work context
  // and one from the note, so both fields are covered.
  EXPECT_EQ(db.single("select count(*) from queued_events where "
                      "instr(cast(payload_ciphertext as text), 'Secret') > 0 or "
                      "instr(cast(payload_ciphertext as text), 'private') > 0"),
            "0");
}

TEST_F(QueueStoreTest, EventIdentityIsTheUuidWhateverFormARowHolds) {
  auto store = open();
  // Rows of earlier builds hold the id in the form it was sent in.
  const std::string stored[] = {
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}",
      "urn:uuid:a8098c1a-f86e-41e5-b0ca-4a8f6f2a5e0b",
      "9B2C1D3E4F5A46B7880A1B2C3D4E5F60",
  };
  for (const auto& id : stored) {
    ASSERT_TRUE(store.record_event(id, DesktopEventKind::WorkerNote, "A", "n"));
  }
  // Listed in the order of `stored`, each in another form than its row was recorded in: the first
  // differs in case alone, while the last was recorded as 32 bare digits and is asked for as a
  // URN.
  const std::string asked[] = {
      "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "7c9e6679-7425-40de-944b-e07fc1f90ae7",
      "{A8098C1A-F86E-41E5-B0CA-4A8F6F2A5E0B}",
      "urn:uuid:9b2c1d3e-4f5a-46b7-880a-1b2c3d4e5f60",
  };
  for (const auto& id : asked) {
    EXPECT_TRUE(store.event_exists(support::parse_uuid(id).value()).value()) << id;
  }
  // Differs from the first stored id only in its last digit, f for e, so a match on part of the id
  // would show up here.
  EXPECT_FALSE(
      store.event_exists(support::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950f").value())
          .value());
}

TEST_F(QueueStoreTest, RecordingOfflineHoldsTheEvent) {
  auto store = open();
  // The mode is switched before the event exists, so the held state must come from record_event,
  // not from set_network_mode moving events that wait.
  ASSERT_TRUE(store.set_network_mode(NetworkMode::Offline));
  ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "A", std::nullopt));
  EXPECT_EQ(store.load_events().value().at(0).lifecycle, EventLifecycle::HeldOffline);
}

TEST_F(QueueStoreTest, ATamperedRowFailsEveryLoadAndIsLeftAsItIs) {
  // Row 1 stays readable in all but the last case, yet the whole load must fail. Position length -
  // 20 lies in the body, ahead of the tag. The changed event_id and sequence show that a payload
  // opens only under the id and number it was sealed with. In the swap, 3 - sequence turns 1 into
  // 2 and 2 into 1, and the temporary table keeps the old values while the update overwrites them.
  const std::string tamperings[] = {
      flip_byte("payload_nonce", "4"),
      flip_byte("payload_ciphertext", "1"),
      flip_byte("payload_ciphertext", "length(payload_ciphertext) - 20"),
      // The tag is the last 16 bytes.
      flip_byte("payload_ciphertext", "length(payload_ciphertext)"),
      "update queued_events set payload_ciphertext = substr(payload_ciphertext, 1, 10) "
      "where sequence = 2",
      "update queued_events set payload_nonce = substr(payload_nonce, 1, 11) where sequence = 2",
      "update queued_events set event_id = '6f1c2a3b-4d5e-4f60-8a7b-000000000099' "
      "where sequence = 2",
      "update queued_events set sequence = 7 where sequence = 2",
      // Two rows' payloads swapped.
      "create temp table originals as select sequence, payload_nonce, payload_ciphertext from "
      "queued_events; update queued_events set payload_nonce = (select payload_nonce from "
      "originals o where o.sequence = 3 - queued_events.sequence), payload_ciphertext = (select "
      "payload_ciphertext from originals o where o.sequence = 3 - queued_events.sequence) where "
      "sequence in (1, 2); drop table originals",
  };
  for (const auto& tampering : tamperings) {
    // A new folder and key for each tampering, since the damage is not undone.
    TemporaryFolder directory;
    platform::MemoryCredentialStore credentials;
    auto store = open_queue(directory.path(), credentials);
    ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "A", std::nullopt));
    ASSERT_TRUE(store.record_event(event_id(2), DesktopEventKind::WorkerNote, "A", "note"));
    RawDatabase db(queue_file(directory.path()));
    db.execute(tampering);
    // Taken after the tampering and before the loads, so that a difference later can only come
    // from the store. hex makes the blobs comparable as text.
    const std::string before = db.single(
        "select group_concat(event_id || sequence || hex(payload_nonce) || "
        "hex(payload_ciphertext), '|') from queued_events");

    // The second round shows that a failed load neither repairs the row nor leaves an answer
    // behind for the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto events = store.load_events();
      ASSERT_FALSE(events) << tampering;
      EXPECT_EQ(events.error().display_text(), kCryptoText) << tampering;
    }
    EXPECT_EQ(db.single("select group_concat(event_id || sequence || hex(payload_nonce) || "
                        "hex(payload_ciphertext), '|') from queued_events"),
              before);
  }
}

TEST_F(QueueStoreTest, UnreadableRowColumnsReportTheirOwnErrors) {
  auto store = open();
  ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "A", std::nullopt));
  auto db = raw();
  // Strict tables keep the types right; the column checks still keep out what they allow.
  db.execute("pragma ignore_check_constraints = on");
  db.execute("update queued_events set lifecycle = 'parked'");
  EXPECT_EQ(store.load_events().error().display_text(), "Unknown queue lifecycle state: parked");
  // The lifecycle is put right in the same statement, leaving one faulty column. '{}' is valid
  // JSON, but an object where a list of codes is expected.
  db.execute("update queued_events set lifecycle = 'queued', server_review_reason_codes = '{}'");
  EXPECT_TRUE(store.load_events().error().display_text().starts_with(
      "The local encrypted payload could not be encoded: "));
  db.execute("update queued_events set server_review_reason_codes = '[\"late_entry\",\"x\"]'");
  EXPECT_EQ(store.load_events().value().at(0).server_review_reason_codes,
            (std::vector<std::string>{"late_entry", "x"}));
}

TEST_F(QueueStoreTest, ReopeningReadsTheSameKey) {
  {
    auto store = open();
    ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "A", std::nullopt));
  }
  auto store = open();
  EXPECT_EQ(store.load_events().value().size(), 1u);
  // The first open stored the new key and the second only read it. The inner block closes the
  // first store before the second one opens.
  EXPECT_EQ(credentials_.write_count, 1);
}

TEST_F(QueueStoreTest, ALostKeyLeavesStartUpWorkingButNoEventReadable) {
  {
    auto store = open();
    ASSERT_TRUE(store.record_event(event_id(1), DesktopEventKind::StartWork, "A", std::nullopt));
  }
  // Without its entry, open makes and stores a second key, hence two writes. Opening still
  // succeeds because it opens no payload; the old row fails only when it is loaded.
  ASSERT_TRUE(credentials_.remove(platform::kCredentialService, kQueueKeyEntry));
  auto store = open();
  EXPECT_EQ(store.load_events().error().display_text(), kCryptoText);
  EXPECT_EQ(credentials_.write_count, 2);
}

TEST_F(QueueStoreTest, ARefusingCredentialStoreStopsBeforeTheDatabaseExists) {
  credentials_.read_failure = "Cannot create an item in a locked collection";
  auto store = QueueStore::open(queue_file(directory_.path() / "nested"), credentials_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().display_text(),
            "The OS credential vault could not provide the queue key: Cannot create an item in a "
            "locked collection");
  // The key is fetched before the folder is made, so a refusal leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(directory_.path() / "nested"));
}

TEST_F(QueueStoreTest, AFolderThatCannotBeMadeIsADirectoryError) {
  // An ordinary file stands where a parent folder is needed, so making the folder fails whatever
  // the user's permissions are.
  const auto blocker = directory_.path() / "file";
  { std::ofstream(blocker) << "x"; }
  auto store = QueueStore::open(blocker / "sub" / "queue.sqlite3", credentials_);
  ASSERT_FALSE(store);
  EXPECT_TRUE(
      store.error().display_text().starts_with("The local queue directory could not be prepared: "))
      << store.error().display_text();
}

}  // namespace
}  // namespace tindlemarsh::queue
