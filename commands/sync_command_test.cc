#include "commands/sync_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "commands/command_test_support.h"
#include "hosted/test_https_peer.h"
#include "platform/identity.h"

namespace tindlemarsh::commands {
namespace {

using hosted::testing::Answer;
using hosted::testing::TestHttpsPeer;
using nlohmann::json;
using Rows = std::vector<std::string>;

const std::string kDeviceId = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
const std::string kOrganizationId = "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10";
constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

// Answers a batch with one receipt per event sent, each status chosen by the test.
Answer receipts_for(const std::string& body,
                    const std::function<json(const json& event)>& receipt_of = {}) {
  json receipts = json::array();
  const json request = json::parse(body);
  for (const auto& event : request["p_events"]) {
    json receipt = {{"eventId", event["eventId"]},
                    {"sequence", event["sequence"]},
                    {"status", "received"},
                    {"serverEventId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                    {"receivedAt", "2026-02-01T09:59:59Z"}};
    if (receipt_of) receipt.update(receipt_of(event));
    receipts.push_back(receipt);
  }
  return {200, json{{"deviceId", kDeviceId},
                    {"organizationId", kOrganizationId},
                    {"syncedAt", "2026-02-01T10:00:00Z"},
                    {"receipts", receipts}}
                   .dump()};
}

class SyncCommandTest : public ::testing::Test {
 protected:
  SyncCommandTest()
      : harness_(hosted::make_service_config(peer_.base_url(), "sb_publishable_key"),
                 hosted::testing::test_certificates().authority.string()) {
    peer_.respond("sync_desktop_work_events",
                  [](const std::string& body) { return receipts_for(body); });
  }

  void pair() {
    auto& store = harness_.state().enrollment.store;
    enrollment::LocalEnrollmentRecord record;
    record.installation_id = *platform::random_uuid_v4();
    record.device_id = *platform::parse_uuid(kDeviceId);
    record.organization_id = *platform::parse_uuid(kOrganizationId);
    record.membership_id = *platform::random_uuid_v4();
    record.worker_label = "Desk";
    record.platform = "linux";
    record.architecture = "x86_64";
    record.app_version = "0.1.2";
    record.enrolled_at = "2026-01-01T00:00:00.000Z";
    record.policy.release_channel = "stable";
    ASSERT_TRUE(store.save_record(record));
    ASSERT_TRUE(store.store_device_token("device-secret"));
  }
  void record_day(int notes) {
    harness_.value("record_worker_event",
                   harness_.record_arguments(1, "start_work", R"(,"workContext":"Dock")"));
    for (int n = 2; n <= notes + 1; ++n) {
      harness_.value("record_worker_event",
                     harness_.record_arguments(n, "worker_note", R"(,"note":"n")"));
    }
  }
  Rows column(const std::string& expression) {
    queue::testing::RawDatabase raw(queue::testing::queue_file(harness_.directory()));
    return raw.column("select " + expression + " from queued_events order by sequence");
  }
  std::vector<json> sent_batches() {
    std::vector<json> batches;
    for (const auto& request : peer_.requests()) {
      batches.push_back(json::parse(request.body)["p_events"]);
    }
    return batches;
  }

  TestHttpsPeer peer_;
  testing::CommandHarness harness_;
};

TEST_F(SyncCommandTest, DeliversABatchAndAnswersTheSnapshot) {
  pair();
  harness_.value("record_worker_event",
                 harness_.record_arguments(1, "start_work", R"(,"workContext":"Dock")"));
  harness_.value("record_worker_event", harness_.record_arguments(2, "start_break"));
  const auto snapshot = harness_.value("sync_worker_events");
  EXPECT_EQ(snapshot["queueCounts"]["synced"], 2);
  EXPECT_EQ(snapshot["syncMetadata"]["lastSuccessfulSyncAt"], "2026-02-01T10:00:00Z");
  EXPECT_EQ(snapshot["events"][0]["serverStatus"], "received");
  EXPECT_EQ(snapshot["events"][0]["serverEventId"], "0f8fad5b-d9cb-469f-a165-70867728950e");

  const auto request = json::parse(peer_.requests().at(0).body);
  EXPECT_EQ(request["p_device_token"], "device-secret");
  const auto& sent = request["p_events"];
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].dump(), R"({"eventId":")" + queue::testing::event_id(2) +
                                R"(","kind":"start_break","note":null,"occurredAt":)" +
                                snapshot["events"][0]["occurredAt"].dump() +
                                R"(,"rawReferenceSchemaVersion":1,"sequence":2,)"
                                R"("sourceClass":"worker_explicit_control","workContext":"Dock"})");
  EXPECT_EQ(harness_.call("sync_worker_events").body, "There are no queued events to sync.");
}

TEST_F(SyncCommandTest, OneHundredAtATimeInSequenceOrder) {
  pair();
  record_day(149);
  ASSERT_TRUE(harness_.call("sync_worker_events").ok);
  ASSERT_TRUE(harness_.call("sync_worker_events").ok);
  const auto batches = sent_batches();
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 100u);
  ASSERT_EQ(batches[1].size(), 50u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(batches[0][i]["sequence"], i + 1);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(batches[1][i]["sequence"], i + 101);
}

TEST_F(SyncCommandTest, EveryReceiptStatusIsShown) {
  pair();
  record_day(4);
  peer_.respond("sync_desktop_work_events", [](const std::string& body) {
    return receipts_for(body, [](const json& event) -> json {
      switch (event["sequence"].get<int>()) {
        case 2:
          return {{"status", "review_required"}, {"reviewReasonCodes", {"late_entry"}}};
        case 3:
          return {{"status", "rejected"}, {"reasonCode", "outside_shift"}};
        case 4:
          return {{"status", "duplicate"}, {"ingestStatus", "review_required"}};
        case 5:
          return {{"status", "conflict"}, {"serverEventId", nullptr}};
        default:
          return json::object();
      }
    });
  });
  const auto snapshot = harness_.value("sync_worker_events");
  EXPECT_EQ(snapshot["queueCounts"]["synced"], 3);
  EXPECT_EQ(snapshot["queueCounts"]["rejected"], 2);
  EXPECT_EQ(column("lifecycle || ' ' || server_status || ' ' || server_review_reason_codes || ' ' "
                   "|| coalesce(last_error, '-')"),
            (Rows{"synced received [] -", R"(synced review_required ["late_entry"] -)",
                  "rejected rejected [] The server rejected this event: outside_shift.",
                  "synced review_required [] -",
                  "rejected conflict [] The server found an idempotency conflict. The original "
                  "raw event was preserved."}));
}

TEST_F(SyncCommandTest, EveryFailureReleasesTheBatchWithItsText) {
  pair();
  record_day(2);
  const auto with = [](const std::function<void(json&)>& change) {
    return [change](const std::string& body) {
      auto answer = receipts_for(body);
      auto reply = json::parse(answer.body);
      change(reply);
      answer.body = reply.dump();
      return answer;
    };
  };
  const struct {
    const char* what;
    std::function<Answer(const std::string&)> respond;
    std::string message;
  } cases[] = {
      {"rejected with a message",
       [](auto&) {
         return Answer{400, R"({"message":"Slow down."})"};
       },
       "Slow down."},
      {"rejected without one",
       [](auto&) {
         return Answer{409, "nope"};
       },
       "The enrollment request was rejected."},
      {"server error",
       [](auto&) {
         return Answer{500, R"({"message":"boom"})"};
       },
       kUnreachable},
      {"not JSON",
       [](auto&) {
         return Answer{200, "<html>"};
       },
       kUnreachable},
      {"missing member", with([](json& r) { r.erase("syncedAt"); }), kUnreachable},
      {"unknown status", with([](json& r) { r["receipts"][0]["status"] = "accepted"; }),
       kUnreachable},
      {"null reason codes", with([](json& r) { r["receipts"][0]["reviewReasonCodes"] = nullptr; }),
       kUnreachable},
      {"fractional sequence", with([](json& r) { r["receipts"][0]["sequence"] = 1.5; }),
       kUnreachable},
      {"malformed server id", with([](json& r) { r["receipts"][0]["serverEventId"] = "x"; }),
       kUnreachable},
      {"a receipt missing", with([](json& r) { r["receipts"].erase(0); }),
       "The sync service returned an invalid device receipt set."},
      {"foreign organisation",
       with([](json& r) { r["organizationId"] = "0f8fad5b-d9cb-469f-a165-70867728950e"; }),
       "The sync service returned an invalid device receipt set."},
      {"another device", with([](json& r) { r["deviceId"] = kOrganizationId; }),
       "The sync service returned an invalid device receipt set."},
      {"a receipt for an unknown event",
       with([](json& r) { r["receipts"][0]["eventId"] = queue::testing::event_id(77); }),
       "The sync service returned a receipt for an unknown local event."},
      {"one event twice", with([](json& r) { r["receipts"][1] = r["receipts"][0]; }),
       "The sync service returned a receipt for an unknown local event."},
  };
  int attempts = 0;
  for (const auto& c : cases) {
    peer_.respond("sync_desktop_work_events", c.respond);
    const auto reply = harness_.call("sync_worker_events");
    ++attempts;
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.body, c.message) << c.what;
    EXPECT_EQ(column("lifecycle || ' ' || attempt_count || ' ' || last_error"),
              Rows(3, "queued " + std::to_string(attempts) + " " + c.message))
        << c.what;
    EXPECT_EQ(column("coalesce(server_status, '-')"), Rows(3, "-")) << c.what;
    const auto snapshot = harness_.value("get_runtime_snapshot");
    EXPECT_EQ(snapshot["syncMetadata"]["lastFailureAt"], snapshot["events"][0]["lastTransitionAt"]);
  }
}

TEST_F(SyncCommandTest, LocalFailuresAfterTheClaimAlsoReleaseTheBatch) {
  record_day(1);
  EXPECT_EQ(harness_.call("sync_worker_events").body,
            "This installation is not enrolled. Create a one-time token in Crewnest first.");
  EXPECT_EQ(column("lifecycle || ' ' || attempt_count"), (Rows{"queued 1", "queued 1"}));
  EXPECT_TRUE(peer_.requests().empty());

  pair();
  ASSERT_TRUE(harness_.state().credentials->remove(platform::kCredentialService,
                                                   enrollment::kDeviceTokenEntry));
  EXPECT_EQ(harness_.call("sync_worker_events").body,
            "The OS credential vault could not save or read device authorization.");
  EXPECT_EQ(column("last_error")[0],
            "The OS credential vault could not save or read device authorization.");

  testing::CommandHarness unconfigured;
  unconfigured.value("record_worker_event",
                     unconfigured.record_arguments(1, "start_work", R"(,"workContext":"D")"));
  EXPECT_EQ(unconfigured.call("sync_worker_events").body,
            "Desktop enrollment is not configured for this build.");
}

TEST_F(SyncCommandTest, OfflineRefusesWithoutACall) {
  pair();
  record_day(1);
  harness_.value("set_network_mode", R"({"mode":"offline"})");
  EXPECT_EQ(harness_.call("sync_worker_events").body,
            "Return to online mode before syncing queued events.");
  EXPECT_TRUE(peer_.requests().empty());
  EXPECT_EQ(column("attempt_count"), (Rows{"0", "0"}));
}

TEST_F(SyncCommandTest, TheQueueStaysUsableWhileAnExchangeIsOpen) {
  pair();
  record_day(1);
  std::promise<void> arrived;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  peer_.respond("sync_desktop_work_events", [&, release_future](const std::string& body) {
    arrived.set_value();
    release_future.wait();
    return receipts_for(body);
  });
  std::atomic<bool> sync_done{false};
  auto sync = std::async(std::launch::async, [&] {
    auto reply = harness_.call("sync_worker_events");
    sync_done = true;
    return reply;
  });
  arrived.get_future().wait();

  // While the service holds the batch, a second sync finds nothing left to claim, and the
  // worker can record, switch the mode and look.
  EXPECT_EQ(harness_.call("sync_worker_events").body, "There are no queued events to sync.");
  harness_.value("record_worker_event",
                 harness_.record_arguments(9, "worker_note", R"(,"note":"x")"));
  EXPECT_EQ(harness_.value("get_runtime_snapshot")["queueCounts"]["syncing"], 2);
  harness_.value("set_network_mode", R"({"mode":"offline"})");
  harness_.value("set_network_mode", R"({"mode":"online"})");
  EXPECT_FALSE(sync_done);
  release.set_value();

  const auto reply = sync.get();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(column("lifecycle"), (Rows{"synced", "synced", "queued"}));
  ASSERT_EQ(sent_batches().size(), 1u);
  EXPECT_EQ(sent_batches()[0].size(), 2u);
}

}  // namespace
}  // namespace tindlemarsh::commands
