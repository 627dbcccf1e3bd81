/*
 * Checks mode switches, recovery of interrupted deliveries and bad mode values against a queue
 * file in a temporary folder. The tests act through the store, while a second, raw connection to
 * the same file puts rows into chosen states and reads the columns back. Destroying the store and
 * opening it again stands for a restart of the program, which runs recovery as part of opening.
 */
#include <gtest/gtest.h>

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

class NetworkModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store comes first, because opening it sets up the tables that the raw connection works
    // on.
    store_.emplace(open_queue(directory_.path(), credentials_));
    raw_.emplace(queue_file(directory_.path()));
  }

  void record(int n) {
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(store_->record_event(event_id(n), DesktopEventKind::WorkerNote, "A", "n"));
  }
  Rows lifecycles() {
    return raw_->column("select lifecycle from queued_events order by sequence");
  }
  // Stamps every row so that a later change of last_transition_at shows.
  void stamp_rows() {
    raw_->execute(
        "update queued_events set last_transition_at = 'before', "
        "attempt_count = 2, last_error = 'kept'");
  }

  // Members are destroyed in reverse order, so the folder outlasts the store and the raw
  // connection that use its file.
  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  std::optional<QueueStore> store_;
  std::optional<RawDatabase> raw_;
};

TEST_F(NetworkModeTest, SwitchingMovesOnlyTheWaitingEvents) {
  EXPECT_EQ(store_->read_network_mode().value(), NetworkMode::Online);
  for (int n = 1; n <= 4; ++n) record(n);
  // Row 4 is no longer waiting, so both its lifecycle and its stamp must survive the switches.
  raw_->execute("update queued_events set lifecycle = 'synced' where sequence = 4");
  stamp_rows();

  ASSERT_TRUE(store_->set_network_mode(NetworkMode::Offline));
  EXPECT_EQ(lifecycles(), (Rows{"held_offline", "held_offline", "held_offline", "synced"}));
  // The comparison gives 1 for a row that kept its stamp and 0 for one that was stamped anew.
  EXPECT_EQ(raw_->column("select last_transition_at = 'before' from queued_events "
                         "order by sequence"),
            (Rows{"0", "0", "0", "1"}));
  EXPECT_EQ(raw_->single("select value from queue_metadata where key = 'network_mode'"), "offline");

  stamp_rows();
  // A second switch to offline finds no queued rows left to move, so all four stamps stay.
  ASSERT_TRUE(store_->set_network_mode(NetworkMode::Offline));
  EXPECT_EQ(raw_->single("select count(*) from queued_events where last_transition_at = "
                         "'before'"),
            "4");

  ASSERT_TRUE(store_->set_network_mode(NetworkMode::Online));
  EXPECT_EQ(lifecycles(), (Rows{"queued", "queued", "queued", "synced"}));
  // Each row joins attempt count 2, recovery count 0 and the error text into 20kept, which shows
  // that switching leaves these columns alone.
  EXPECT_EQ(raw_->single("select group_concat(attempt_count || recovery_count || last_error) "
                         "from queued_events"),
            "20kept,20kept,20kept,20kept");
}

TEST_F(NetworkModeTest, AFailedSwitchChangesNeitherModeNorRows) {
  record(1);
  // The mode is written first; a failing row update must take it back.
  raw_->execute(
      "create trigger refuse before update on queued_events "
      "begin select raise(abort, 'moving rows refused'); end");
  const auto switched = store_->set_network_mode(NetworkMode::Offline);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().display_text(), "The local queue could not open: moving rows refused");
  // The store reads the mode from the file, so this shows that the mode written before the refused
  // update was rolled back.
  EXPECT_EQ(store_->read_network_mode().value(), NetworkMode::Online);
  EXPECT_EQ(lifecycles(), Rows{"queued"});
}

TEST_F(NetworkModeTest, RecoverySimulationPicksTheOldestWaitingEvent) {
  // Event ids 4 to 6 get sequences 1 to 3, so ids and sequences do not coincide.
  for (int n = 4; n <= 6; ++n) record(n);
  raw_->execute(
      "update queued_events set lifecycle = case sequence when 1 then 'synced' when 2 then "
      "'held_offline' else 'queued' end, last_error = 'earlier'");

  ASSERT_TRUE(store_->run_recovery_simulation());
  // Row 2 was held_offline but comes back as queued, since the mode is online. Row 3 was waiting
  // too, but is newer and stays untouched.
  EXPECT_EQ(lifecycles(), (Rows{"synced", "queued", "queued"}));
  // Only row 2 counts a recovery and has its error text replaced; its attempt count stays 0, as no
  // delivery was tried.
  EXPECT_EQ(raw_->column("select recovery_count || ':' || attempt_count || ':' || last_error "
                         "from queued_events order by sequence"),
            (Rows{"0:0:earlier",
                  "1:0:Recovered an interrupted hosted delivery. The event remains queued for an "
                  "idempotent retry.",
                  "0:0:earlier"}));

  // The switch holds rows 2 and 3. The simulation picks row 2 again, returns it to held_offline
  // and raises its recovery count from 1 to 2.
  ASSERT_TRUE(store_->set_network_mode(NetworkMode::Offline));
  ASSERT_TRUE(store_->run_recovery_simulation());
  EXPECT_EQ(lifecycles(), (Rows{"synced", "held_offline", "held_offline"}));
  EXPECT_EQ(raw_->single("select recovery_count from queued_events where sequence = 2"), "2");
}

TEST_F(NetworkModeTest, RecoverySimulationNeedsAWaitingEvent) {
  EXPECT_EQ(store_->run_recovery_simulation().error().display_text(),
            "Add a queued event before testing recovery.");
  // The first call met an empty table. Now there are rows, but synced and rejected ones do not
  // count as waiting, so the same message is due.
  record(1);
  record(2);
  raw_->execute(
      "update queued_events set lifecycle = case sequence when 1 then 'synced' else "
      "'rejected' end");
  EXPECT_EQ(store_->run_recovery_simulation().error().display_text(),
            "Add a queued event before testing recovery.");
  EXPECT_EQ(raw_->single("select sum(recovery_count) from queued_events"), "0");
}

TEST_F(NetworkModeTest, OpeningReturnsInterruptedDeliveriesToTheQueue) {
  for (int n = 1; n <= 3; ++n) record(n);
  // Rows 1 and 2 look as if the program had stopped in the middle of a delivery; row 3 stays
  // queued as a control.
  raw_->execute(
      "update queued_events set lifecycle = 'syncing', attempt_count = 1, "
      "server_status = 'kept' where sequence < 3");
  store_.reset();
  store_.emplace(open_queue(directory_.path(), credentials_));
  EXPECT_EQ(lifecycles(), (Rows{"queued", "queued", "queued"}));
  // 11kept is one recovery, the one earlier attempt and the untouched server status. 00- is the
  // control row, whose status is null.
  EXPECT_EQ(raw_->column("select recovery_count || attempt_count || coalesce(server_status, '-') "
                         "from queued_events order by sequence"),
            (Rows{"11kept", "11kept", "00-"}));

  // Only the mode value and row 1 are changed by hand, so rows 2 and 3 remain queued under an
  // offline mode.
  raw_->execute(
      "update queue_metadata set value = 'offline' where key = 'network_mode';"
      "update queued_events set lifecycle = 'syncing' where sequence = 1");
  store_.reset();
  store_.emplace(open_queue(directory_.path(), credentials_));
  // Opening recovers the syncing row into the offline lifecycle but does not bring the other
  // waiting rows into line with the mode.
  EXPECT_EQ(lifecycles(), (Rows{"held_offline", "queued", "queued"}));
}

TEST_F(NetworkModeTest, AnUnknownStoredModeFailsEveryReaderIncludingOpening) {
  record(1);
  raw_->execute(
      "update queue_metadata set value = 'offline_simulation' where key = "
      "'network_mode'");
  const std::string message = "Unknown local network mode: offline_simulation";
  EXPECT_EQ(store_->read_network_mode().error().display_text(), message);
  EXPECT_EQ(store_->record_event(event_id(2), DesktopEventKind::WorkerNote, "A", "n")
                .error()
                .display_text(),
            message);
  // The refused event left no row behind.
  EXPECT_EQ(raw_->single("select count(*) from queued_events"), "1");
  EXPECT_EQ(store_->recover_interrupted_deliveries().error().display_text(), message);
  store_.reset();
  // Calls open directly, because here the error itself is the result to check.
  auto reopened = QueueStore::open(queue_file(directory_.path()), credentials_);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().display_text(), message);
}

TEST_F(NetworkModeTest, AMissingModeRowIsADatabaseError) {
  raw_->execute("delete from queue_metadata where key = 'network_mode'");
  // The prefix marks a database error, unlike an unknown mode, whose message stands alone.
  EXPECT_EQ(store_->read_network_mode().error().display_text(),
            "The local queue could not open: Query returned no rows");
}

}  // namespace
}  // namespace tindlemarsh::queue
