/*
 * Checks the whole path of a sync, from recorded events through the claimed batch and the
 * service's receipts to the stored rows and the snapshot. A scripted transport stands in for the
 * service, and each test chooses how it answers. Tests usually pair the device, record events,
 * call the sync command, and then compare its reply with the database and with the requests the
 * transport kept. Besides delivery they cover failures before, during and after the exchange, and
 * the use of the queue while an exchange is open.
 */
#include "commands/sync_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>

#include "commands/command_test_support.h"
#include "commands/router.h"
#include "hosted/scripted_transport.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "state/preparation.h"

namespace tindlemarsh::commands {
namespace {

using Answer = hosted::testing::ScriptedTransport::Reply;
using nlohmann::json;
using Rows = std::vector<std::string>;

using testing::kDeviceId;
using testing::kOrganizationId;
constexpr std::string_view kServiceUrl = "https://service.test";
constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

// Answers a batch with one receipt per event sent, each status chosen by the test.
Answer receipts_for(const std::string& body,
                    const std::function<json(const json& event)>& receipt_of = {}) {
  // Echoes the id and sequence of each event in the request, so the receipts match the batch
  // whatever its size.
  json receipts = json::array();
  const json request = json::parse(body);
  for (const auto& event : request["p_events"]) {
    json receipt = {{"eventId", event["eventId"]},
                    {"sequence", event["sequence"]},
                    {"status", "received"},
                    {"serverEventId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                    {"receivedAt", "2026-02-01T09:59:59Z"}};
    // The test's members overwrite the defaults, so it names only what differs; an empty object
    // leaves the receipt as "received".
    if (receipt_of) receipt.update(receipt_of(event));
    receipts.push_back(receipt);
  }
  // Device and organisation have to match the pairing: a sync refuses the receipt set when either
  // differs.
  return {200, json{{"deviceId", kDeviceId},
                    {"organizationId", kOrganizationId},
                    {"syncedAt", "2026-02-01T10:00:00Z"},
                    {"receipts", receipts}}
                   .dump()};
}

class SyncCommandTest : public ::testing::Test {
 protected:
  // The transport is handed to the harness here, which works because it is declared above the
  // harness and so is built first. Every test starts with a service that accepts all events.
  SyncCommandTest()
      : harness_(hosted::make_service_config(std::string(kServiceUrl), "sb_publishable_key"), {},
                 transport_) {
    respond([](const std::string& body) { return receipts_for(body); });
  }

  // How the service answers each batch until changed.
  void respond(std::function<Answer(const std::string& body)> make) {
    transport_->respond(std::string(kServiceUrl) + "/rest/v1/rpc/sync_desktop_work_events",
                        std::move(make));
  }

  void pair() { testing::pair_device(harness_.state().enrollment.store); }
  // Records one more event than the number of notes: work starts at sequence 1 and the notes take
  // 2 to notes + 1. So record_day(2) leaves three events.
  void record_day(int notes) {
    harness_.value("record_worker_event",
                   harness_.record_arguments(1, "start_work", R"(,"workContext":"Dock")"));
    for (int n = 2; n <= notes + 1; ++n) {
      harness_.value("record_worker_event",
                     harness_.record_arguments(n, "worker_note", R"(,"note":"n")"));
    }
  }
  Rows column(const std::string& expression) { return column(harness_.directory(), expression); }
  // Opens the queue's file directly, which reaches columns such as attempt_count without going
  // through a command. Rows come in sequence order, so expected lists can be written in the order
  // of recording.
  static Rows column(const std::filesystem::path& directory, const std::string& expression) {
    queue::testing::RawDatabase raw(queue::testing::queue_file(directory));
    return raw.column("select " + expression + " from queued_events order by sequence");
  }
  // Takes every request the transport has seen since the test began, in order, so it also counts
  // the calls made.
  std::vector<json> sent_batches() {
    std::vector<json> batches;
    for (const auto& request : transport_->requests()) {
      batches.push_back(json::parse(request.body)["p_events"]);
    }
    return batches;
  }

  // Shared, because the state under test uses the transport while the test goes on scripting it
  // and reading its requests.
  std::shared_ptr<hosted::testing::ScriptedTransport> transport_ =
      std::make_shared<hosted::testing::ScriptedTransport>();
  testing::CommandHarness harness_;
};

// Covers both ends of a delivery: what the snapshot shows afterwards and what was sent. The break
// is recorded without a work context of its own here, yet goes out with "Dock", given when work
// started.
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

  const auto request = json::parse(transport_->requests().at(0).body);
  EXPECT_EQ(request["p_device_token"], "device-secret");
  const auto& sent = request["p_events"];
  ASSERT_EQ(sent.size(), 2u);
  // The body was parsed and is dumped again, which sorts the keys by name. The text therefore
  // fixes the members and their values, not their order in the request.
  EXPECT_EQ(sent[1].dump(), R"({"eventId":")" + queue::testing::event_id(2) +
                                R"(","kind":"start_break","note":null,"occurredAt":)" +
                                snapshot["events"][0]["occurredAt"].dump() +
                                R"(,"rawReferenceSchemaVersion":1,"sequence":2,)"
                                R"("sourceClass":"worker_explicit_control","workContext":"Dock"})");
  // Both events are synced by now, so a further sync has nothing to claim and says so.
  EXPECT_EQ(harness_.call("sync_worker_events").text(), "There are no queued events to sync.");
}

// 149 notes and the start make 150 events, so the first sync takes 100 and the second the
// remaining 50.
TEST_F(SyncCommandTest, OneHundredAtATimeInSequenceOrder) {
  pair();
  record_day(149);
  ASSERT_TRUE(harness_.call("sync_worker_events").ok);
  ASSERT_TRUE(harness_.call("sync_worker_events").ok);
  const auto batches = sent_batches();
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 100u);
  ASSERT_EQ(batches[1].size(), 50u);
  // Index 0 of the first batch is sequence 1, and index 0 of the second is sequence 101, so
  // nothing is skipped or sent twice.
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(batches[0][i]["sequence"], i + 1);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(batches[1][i]["sequence"], i + 101);
}

// Five events get five different receipts, told apart by sequence. Events 1, 2 and 4 end as synced
// and events 3 and 5 as rejected, which gives the counts 3 and 2.
TEST_F(SyncCommandTest, EveryReceiptStatusIsShown) {
  pair();
  record_day(4);
  respond([](const std::string& body) {
    return receipts_for(body, [](const json& event) -> json {
      switch (event["sequence"].get<int>()) {
        case 2:
          return {{"status", "review_required"}, {"reviewReasonCodes", {"late_entry"}}};
        case 3:
          return {{"status", "rejected"}, {"reasonCode", "outside_shift"}};
        case 4:
          // A duplicate carries the status the server gave the event earlier; the row stores that
          // "review_required" and not "duplicate".
          return {{"status", "duplicate"}, {"ingestStatus", "review_required"}};
        case 5:
          // A conflict comes without a server id, and the receipt is still accepted.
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

// Goes through answers that are refused at different stages: by HTTP status, by the shape of the
// body, and by comparing the receipts with the batch. In each case all three events must return to
// the queue with the text the caller got.
TEST_F(SyncCommandTest, EveryFailureReleasesTheBatchWithItsText) {
  pair();
  record_day(2);
  // Starts from a valid answer and changes one thing in it, so the case fails for that reason
  // alone.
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
         // A 400 with a message has its own words passed on to the caller.
         return Answer{400, R"({"message":"Slow down."})"};
       },
       "Slow down."},
      {"rejected without one",
       [](auto&) {
         // The body is not JSON, so there is no message to pass on and a fixed text takes its
         // place.
         return Answer{409, "nope"};
       },
       "The enrollment request was rejected."},
      {"server error",
       [](auto&) {
         // This body has a message too, but for a 500 it is not shown; the general text is used.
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
      {"past 1 MiB", with([](json& r) { r["padding"] = std::string(1 << 20, 'p'); }), kUnreachable},
      {"nested too deep", with([](json& r) {
         // The loop wraps the first empty array 64 times, which makes 65 nested arrays inside the
         // reply's object.
         json deep = json::array();
         for (int level = 0; level < 64; ++level) deep = json::array({deep});
         r["extra"] = deep;
       }),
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
  // The cases share the same three events, and every sync claims them again. The attempt count
  // therefore rises by one per case: after the third case the rows read "queued 3" and its
  // message.
  int attempts = 0;
  for (const auto& c : cases) {
    respond(c.respond);
    const auto reply = harness_.call("sync_worker_events");
    ++attempts;
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.text(), c.message) << c.what;
    EXPECT_EQ(column("lifecycle || ' ' || attempt_count || ' ' || last_error"),
              Rows(3, "queued " + std::to_string(attempts) + " " + c.message))
        << c.what;
    // Receipts are applied all or none. In the last case the first receipt is valid by itself, yet
    // its row has no server status either.
    EXPECT_EQ(column("coalesce(server_status, '-')"), Rows(3, "-")) << c.what;
    const auto snapshot = harness_.value("get_runtime_snapshot");
    // The failure and the events' return to the queue must carry the same time.
    EXPECT_EQ(snapshot["syncMetadata"]["lastFailureAt"], snapshot["events"][0]["lastTransitionAt"]);
  }
}

// The claim comes before the enrollment is looked at, so even a failure that sends nothing counts
// an attempt and has to give the batch back.
TEST_F(SyncCommandTest, LocalFailuresAfterTheClaimAlsoReleaseTheBatch) {
  record_day(1);
  EXPECT_EQ(harness_.call("sync_worker_events").text(),
            "This installation is not enrolled. Create a one-time token in Crewnest first.");
  EXPECT_EQ(column("lifecycle || ' ' || attempt_count"), (Rows{"queued 1", "queued 1"}));
  EXPECT_TRUE(transport_->requests().empty());

  pair();
  // Removes the token alone and leaves the rest of the pairing, so the sync gets past the
  // enrollment check and fails on the missing secret.
  ASSERT_TRUE(harness_.state().credentials->remove(platform::kCredentialService,
                                                   enrollment::kDeviceTokenEntry));
  EXPECT_EQ(harness_.call("sync_worker_events").text(),
            "The OS credential vault could not save or read device authorization.");
  EXPECT_EQ(column("last_error")[0],
            "The OS credential vault could not save or read device authorization.");

  // Built without a service configuration, which has its own message even though an event is
  // waiting.
  testing::CommandHarness unconfigured;
  unconfigured.value("record_worker_event",
                     unconfigured.record_arguments(1, "start_work", R"(,"workContext":"D")"));
  EXPECT_EQ(unconfigured.call("sync_worker_events").text(),
            "Desktop enrollment is not configured for this build.");
}

// Offline is refused at the claim itself. The attempt counts stay at 0, whereas a failure after
// the claim would leave them at 1.
TEST_F(SyncCommandTest, OfflineRefusesWithoutACall) {
  pair();
  record_day(1);
  harness_.value("set_network_mode", R"({"mode":"offline"})");
  EXPECT_EQ(harness_.call("sync_worker_events").text(),
            "Return to online mode before syncing queued events.");
  EXPECT_TRUE(transport_->requests().empty());
  EXPECT_EQ(column("attempt_count"), (Rows{"0", "0"}));
}

// Holds the service's answer back with one promise and learns of the request's arrival through
// another, so the order of steps does not depend on timing. If the command kept the lock during
// the exchange, the calls in between would wait forever.
TEST_F(SyncCommandTest, TheQueueStaysUsableWhileAnExchangeIsOpen) {
  pair();
  record_day(1);
  std::promise<void> arrived;
  std::promise<void> release;
  // The handler is stored in a std::function, which needs a copyable callable; a shared future can
  // be copied and a plain one cannot.
  auto release_future = release.get_future().share();
  respond([&, release_future](const std::string& body) {
    // May run once only, as a second set_value throws. The second sync below stops at its claim
    // and does not get this far.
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
  // From here on the batch is claimed and the first hold of the lock has ended.
  arrived.get_future().wait();

  // While the service holds the batch, a second sync finds nothing left to claim, and the
  // worker can record, switch the mode and look.
  EXPECT_EQ(harness_.call("sync_worker_events").text(), "There are no queued events to sync.");
  harness_.value("record_worker_event",
                 harness_.record_arguments(9, "worker_note", R"(,"note":"x")"));
  // The two events of the open batch are syncing; the note just recorded is not counted among
  // them.
  EXPECT_EQ(harness_.value("get_runtime_snapshot")["queueCounts"]["syncing"], 2);
  harness_.value("set_network_mode", R"({"mode":"offline"})");
  harness_.value("set_network_mode", R"({"mode":"online"})");
  // Shows that the commands above were answered while the exchange was still open.
  EXPECT_FALSE(sync_done);
  release.set_value();

  const auto reply = sync.get();
  ASSERT_TRUE(reply.ok) << reply.text();
  // The receipts touch only the claimed batch, so the note recorded meanwhile stays queued for a
  // later sync.
  EXPECT_EQ(column("lifecycle"), (Rows{"synced", "synced", "queued"}));
  ASSERT_EQ(sent_batches().size(), 1u);
  EXPECT_EQ(sent_batches()[0].size(), 2u);
}

// A credential store that throws when the device token is read, as a failed allocation would.
class ThrowingTokenStore final : public platform::CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override {
    // Only this one entry throws on reading; other reads, and all writes and removals, work as
    // usual, so the state can be prepared and the device paired.
    if (entry == enrollment::kDeviceTokenEntry) throw std::bad_alloc();
    return kept_.read(service, entry);
  }
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override {
    return kept_.write(service, entry, secret);
  }
  tl::expected<void, std::string> remove(std::string_view service,
                                         std::string_view entry) override {
    return kept_.remove(service, entry);
  }

 private:
  platform::MemoryCredentialStore kept_;
};

// The token is read during the exchange, after the claim and without the lock. The exception must
// become an ordinary failure there, or the event would remain marked as syncing.
TEST_F(SyncCommandTest, AnExchangeThatThrowsStillReleasesItsBatch) {
  platform::testing::TemporaryFolder directory;
  state::PreparationSettings settings;
  settings.data_directory = directory.path();
  settings.service = hosted::make_service_config(std::string(kServiceUrl), "sb_publishable_key");
  settings.transport = transport_;
  auto prepared = state::prepare_desktop_state(std::make_unique<ThrowingTokenStore>(), settings);
  ASSERT_TRUE(prepared) << prepared.error();
  auto& state = **prepared;
  testing::pair_device(state.enrollment.store);
  // A new router for each call is enough, since it refers to the state and keeps nothing between
  // commands.
  const auto run = [&](std::string_view name, const std::string& arguments) {
    return CommandRouter(state, {}).run(name, json::parse(arguments));
  };
  ASSERT_TRUE(run("record_worker_event",
                  harness_.record_arguments(1, "start_work", R"(,"workContext":"Dock")"))
                  .ok);

  const auto reply = run("sync_worker_events", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text(), "Command sync_worker_events ended unexpectedly.");
  // The router's own catch would give the caller the same text, so the reply alone proves little.
  // The row does: it is queued again and carries the message.
  EXPECT_EQ(column(directory.path(),
                   "lifecycle || ' ' || attempt_count || ' ' || coalesce(last_error, '-')"),
            Rows{"queued 1 Command sync_worker_events ended unexpectedly."});
  const auto snapshot = json::parse(run("get_runtime_snapshot", "{}").text());
  EXPECT_EQ(snapshot["syncMetadata"]["lastFailureAt"], snapshot["events"][0]["lastTransitionAt"]);
  // The lock was not poisoned: the queue goes on.
  EXPECT_TRUE(run("record_worker_event", harness_.record_arguments(2, "start_break")).ok);
}

// Cancelling stops every exchange of the process for good, so the case runs in a process of its
// own: the child prints what it saw and ends with 0 only when all of it was as expected.
}  // namespace
}  // namespace tindlemarsh::commands
