#include "runtime/runtime_snapshot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/identity.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::runtime {
namespace {

using Kind = DesktopEventKind;
using platform::testing::TemporaryFolder;
using queue::testing::event_id;
using queue::testing::open_queue;
using queue::testing::queue_file;
using queue::testing::RawDatabase;

class RuntimeSnapshotTest : public ::testing::Test {
 protected:
  RuntimeSnapshotTest() : store_(open_queue(directory_.path(), credentials_)) {}

  std::string snapshot_json() { return to_json(build_runtime_snapshot(store_).value()); }
  RawDatabase raw() { return RawDatabase(queue_file(directory_.path())); }

  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  queue::QueueStore store_;
};

TEST_F(RuntimeSnapshotTest, AnEmptyQueueHasEveryMemberInOrder) {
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
    ASSERT_TRUE(store_.record_event(event_id(n), n == 1 ? Kind::StartWork : Kind::WorkerNote,
                                    "Dock", "note"));
  }
  auto db = raw();
  db.execute(
      "update queued_events set lifecycle = case sequence when 1 then 'synced' when 2 then "
      "'rejected' when 3 then 'syncing' when 4 then 'held_offline' else 'queued' end;"
      "update queued_events set server_status = 'review_required', server_event_id = 'srv', "
      "server_received_at = 'r', server_review_reason_codes = '[\"late\",\"edit\"]', "
      "last_error = 'e' where sequence = 1;"
      "insert into queue_metadata values ('last_attempt_at', 'a'), "
      "('last_successful_sync_at', 's'), ('last_failure_at', 'f')");

  const auto snapshot = build_runtime_snapshot(store_).value();
  EXPECT_EQ(snapshot.queue_counts, (QueueCounts{6, 4, 2, 1, 1, 1, 1}));
  ASSERT_EQ(snapshot.events.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(snapshot.events[i].sequence, 6 - int(i));
  EXPECT_EQ(snapshot.runtime.mode, RuntimeMode::Working);

  const auto json = nlohmann::json::parse(to_json(snapshot));
  EXPECT_EQ(json["syncMetadata"],
            nlohmann::json::parse(
                R"({"lastAttemptAt":"a","lastSuccessfulSyncAt":"s","lastFailureAt":"f"})"));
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
  EXPECT_EQ(snapshot.queue_counts, (QueueCounts{3, 3, 0, 3, 0, 0, 0}));
}

}  // namespace
}  // namespace tindlemarsh::runtime
