/*
 * Checks schema creation, the table constraints, refused versions and the upgrade from version 1
 * against real files in temporary folders. Most tests open a store so that it builds the file,
 * close it by leaving the inner scope, then use a plain second connection to inspect or alter
 * rows. The upgrade tests first turn a current file back into the old layout and then open the
 * store again, which runs the upgrade.
 */
#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

using platform::testing::TemporaryFolder;
using testing::downgrade_to_version_1;
using testing::event_id;
using testing::open_queue;
using testing::queue_file;
using testing::RawDatabase;

using Rows = std::vector<std::string>;

TEST(SchemaTest, ANewFileGetsTheCurrentSchemaAndTwoMetadataRows) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  { auto store = open_queue(directory.path(), credentials); }

  RawDatabase raw(queue_file(directory.path()));
  EXPECT_EQ(raw.single("pragma user_version"), "2");
  // The journal mode is kept in the file, so a second connection sees what the store chose.
  EXPECT_EQ(raw.single("pragma journal_mode"), "wal");
  // SQLite adds the three automatic indexes itself: one for each text primary key and one for the
  // unique sequence.
  EXPECT_EQ(raw.column("select name from sqlite_schema order by name"),
            (Rows{"queue_metadata", "queued_events", "queued_events_lifecycle_sequence_idx",
                  "sqlite_autoindex_queue_metadata_1", "sqlite_autoindex_queued_events_1",
                  "sqlite_autoindex_queued_events_2"}));
  EXPECT_EQ(raw.column("select key || '=' || value from queue_metadata order by key"),
            (Rows{"network_mode=online", "payload_encryption=aes_256_gcm"}));
  EXPECT_EQ(raw.column("select name from pragma_table_list where strict = 1 and schema = 'main' "
                       "order by name"),
            (Rows{"queue_metadata", "queued_events"}));
  // The column order counts: lifecycle first lets a search for one lifecycle read its rows in
  // sequence order.
  EXPECT_EQ(
      raw.column("select name from pragma_index_info('queued_events_lifecycle_sequence_idx')"),
      (Rows{"lifecycle", "sequence"}));
}

TEST(SchemaTest, TheTablesRefuseValuesOutsideTheirChecks) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  { auto store = open_queue(directory.path(), credentials); }
  RawDatabase raw(queue_file(directory.path()));
  const std::string insert =
      "insert into queued_events (event_id, sequence, lifecycle, payload_nonce, "
      "payload_ciphertext, created_at, attempt_count, last_transition_at) values ";
  // These three refused rows each differ from the accepted one below in a single value: the
  // lifecycle, then a negative count, then a text that is no integer.
  EXPECT_THROW(raw.execute(insert + "('a', 1, 'simulated', x'00', x'00', 't', 0, 't')"),
               std::runtime_error);
  EXPECT_THROW(raw.execute(insert + "('a', 1, 'queued', x'00', x'00', 't', -1, 't')"),
               std::runtime_error);
  EXPECT_THROW(raw.execute(insert + "('a', 'one', 'queued', x'00', x'00', 't', 0, 't')"),
               std::runtime_error);
  raw.execute(insert + "('a', 1, 'queued', x'00', x'00', 't', 0, 't')");
  // The id is new, but sequence 1 is taken by the row just stored.
  EXPECT_THROW(raw.execute(insert + "('b', 1, 'queued', x'00', x'00', 't', 0, 't')"),
               std::runtime_error);
  EXPECT_EQ(raw.single("select server_review_reason_codes from queued_events"), "[]");
}

TEST(SchemaTest, UnsupportedVersionsAreRefusedWithoutTouchingTheFile) {
  // One above the current version, one below zero and one far ahead; all three reach the default
  // case.
  for (const std::int64_t version : {3, -1, 99}) {
    TemporaryFolder directory;
    {
      RawDatabase raw(queue_file(directory.path()));
      raw.execute("create table keep (x); pragma user_version = " + std::to_string(version));
    }
    platform::MemoryCredentialStore credentials;
    // Opened directly instead of through the helper, because the refusal itself is wanted as a
    // result.
    auto store = QueueStore::open(queue_file(directory.path()), credentials);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().display_text(), "Queue schema version " + std::to_string(version) +
                                                " is not supported by this desktop build.");
    RawDatabase raw(queue_file(directory.path()));
    EXPECT_EQ(raw.single("pragma user_version"), std::to_string(version));
    EXPECT_EQ(raw.column("select name from sqlite_schema"), Rows{"keep"});
  }
}

TEST(SchemaTest, UpgradesVersion1KeepingEveryEventReadable) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  {
    auto store = open_queue(directory.path(), credentials);
    // One event for each old lifecycle. The same credentials are passed to both openings, as these
    // sealed payloads are read back at the end.
    for (int n = 1; n <= 4; ++n) {
      ASSERT_TRUE(store.record_event(event_id(n), model::DesktopEventKind::StartWork,
                                     "Context " + std::to_string(n), std::nullopt));
    }
  }
  {
    RawDatabase raw(queue_file(directory.path()));
    downgrade_to_version_1(raw, "offline_simulation");
    // Sequences 1 to 4 take the four old lifecycles in turn, and the distinct notes and counts
    // show later which row each value came from.
    raw.execute(
        "update queued_events set lifecycle = case sequence when 1 then 'queued' when 2 then "
        "'held_offline' when 3 then 'simulated_in_flight' else 'simulated_acknowledged' end, "
        "last_error = 'old note ' || sequence, attempt_count = sequence");
  }

  auto store = open_queue(directory.path(), credentials);
  RawDatabase raw(queue_file(directory.path()));
  EXPECT_EQ(raw.single("pragma user_version"), "2");
  EXPECT_EQ(raw.column("select lifecycle from queued_events order by sequence"),
            (Rows{"queued", "held_offline", "queued", "queued"}));
  EXPECT_EQ(
      raw.column("select last_error from queued_events order by sequence"),
      (Rows{"old note 1", "old note 2",
            "An interrupted local simulation was returned to the hosted sync queue during upgrade.",
            "A prior local-only receipt was returned to the hosted sync queue during upgrade."}));
  // Null joined to text gives null in SQL, hence the coalesce; row 1 is the count 1, the empty
  // list and 'none'.
  EXPECT_EQ(raw.column("select attempt_count || server_review_reason_codes || "
                       "coalesce(server_status, 'none') from queued_events order by sequence"),
            (Rows{"1[]none", "2[]none", "3[]none", "4[]none"}));
  EXPECT_EQ(raw.single("select value from queue_metadata where key = 'network_mode'"), "offline");
  EXPECT_EQ(raw.single("select count(*) from sqlite_schema where name = "
                       "'queued_events_lifecycle_sequence_idx'"),
            "1");
  EXPECT_EQ(raw.single("select count(*) from sqlite_schema where name = 'queued_events_v1'"), "0");

  const auto events = store.load_events();
  ASSERT_TRUE(events) << events.error().display_text();
  ASSERT_EQ(events->size(), 4u);
  // Index 3 is the fourth event, whose payload still opens after the move to the new table.
  EXPECT_EQ(events->at(3).work_context, "Context 4");
}

TEST(SchemaTest, UpgradeTurnsEveryOtherNetworkModeOnline) {
  // Only 'offline_simulation' becomes offline, so even 'offline' falls to the else branch and
  // turns online.
  for (const std::string old_mode : {"online", "offline", "something"}) {
    TemporaryFolder directory;
    platform::MemoryCredentialStore credentials;
    { auto store = open_queue(directory.path(), credentials); }
    {
      RawDatabase raw(queue_file(directory.path()));
      downgrade_to_version_1(raw, old_mode);
    }
    auto store = open_queue(directory.path(), credentials);
    EXPECT_EQ(store.read_network_mode().value(), NetworkMode::Online) << old_mode;
  }
}

// The old table takes ten values, and the seventh, the attempt count, is the text 'many' that the
// strict new table refuses.
TEST(SchemaTest, AFailedUpgradeLeavesVersion1AsItWas) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  { auto store = open_queue(directory.path(), credentials); }
  {
    RawDatabase raw(queue_file(directory.path()));
    downgrade_to_version_1(raw, "online");
    // A text where the new layout wants an integer stops the copy half-way.
    raw.execute(
        "insert into queued_events values ('x', 1, 'queued', x'00', x'00', 't', 'many', 0, 't', "
        "null)");
  }
  auto store = QueueStore::open(queue_file(directory.path()), credentials);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), QueueError::Kind::Database);
  // Only the fixed opening words are compared, as the rest is SQLite's own text.
  EXPECT_TRUE(store.error().display_text().starts_with("The local queue could not open: "));

  RawDatabase raw(queue_file(directory.path()));
  EXPECT_EQ(raw.single("pragma user_version"), "1");
  EXPECT_EQ(raw.single("select attempt_count from queued_events"), "many");
  // The rename has been undone as well, so the events are back under the old name.
  EXPECT_EQ(raw.single("select count(*) from sqlite_schema where name = 'queued_events_v1'"), "0");
}

}  // namespace
}  // namespace tindlemarsh::queue
