/*
 * Checks that cancelling all HTTPS transfers ends a sync that is waiting on the service and puts
 * its events back in the queue. The scenario runs in a child process: it pairs, records two
 * events, starts a sync on another thread, waits until the peer has the request, cancels, and then
 * inspects the reply, the database rows and a later sync. The child reports its verdict through
 * its exit code, which the parent test checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "commands/command_test_support.h"
#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"

namespace tindlemarsh::commands {
namespace {

using hosted::testing::Answer;
using Rows = std::vector<std::string>;

constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

// The process's end, as the window's closing does it, over a real HTTPS exchange.
class SyncCancelTest : public ::testing::Test {
 protected:
  // Must stay above the harness: members are built in the order of declaration, and the harness
  // needs the peer's address.
  hosted::testing::TestHttpsPeer peer_;
  testing::CommandHarness harness_{
      hosted::make_service_config(peer_.base_url(), "sb_publishable_key"),
      hosted::testing::test_certificates().authority.string()};
};

TEST_F(SyncCancelTest, ACancelledExchangeEndsTheSyncAndReleasesItsBatch) {
  // In this style the child starts the test binary anew and runs this test from its beginning,
  // instead of continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto cancelled_sync = [this] {
    testing::pair_device(harness_.state().enrollment.store);
    harness_.value("record_worker_event",
                   harness_.record_arguments(1, "start_work", R"(,"workContext":"Dock")"));
    harness_.value("record_worker_event",
                   harness_.record_arguments(2, "worker_note", R"(,"note":"n")"));
    // Holds the call far longer than the test waits, and says when it has arrived.
    auto arrived = std::make_shared<std::promise<void>>();
    auto reached = arrived->get_future();
    auto told = std::make_shared<std::atomic<bool>>(false);
    peer_.respond("sync_desktop_work_events", [arrived, told](const std::string&) {
      // Setting a promise twice throws, so the flag lets only the first request set it. Both are
      // shared pointers because the handler keeps its own copies.
      if (!told->exchange(true)) arrived->set_value();
      return Answer{200, "{}", std::chrono::minutes(10)};
    });
    auto sync = std::async(std::launch::async, [&] { return harness_.call("sync_worker_events"); });
    // Cancelling before the request has arrived would not test an open exchange, so the test waits
    // for it, up to 20 seconds.
    if (reached.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "the sync never reached the service\n");
      std::fflush(stderr);
      // Leaves without running destructors; the future's destructor would otherwise wait for the
      // sync to finish.
      std::_Exit(1);
    }
    const auto cancelled_at = std::chrono::steady_clock::now();
    hosted::HttpsClient::cancel_all();

    std::string seen;
    // The peer holds its answer for 10 minutes, so an end within 20 seconds comes from the cancel
    // and not from the answer.
    bool as_expected = sync.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!as_expected) {
      seen = "the sync did not end";
    } else {
      const auto reply = sync.get();
      const auto ended_after = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - cancelled_at);
      // Read before the later sync below, whose claim would count a second attempt on the same
      // rows.
      queue::testing::RawDatabase raw(queue::testing::queue_file(harness_.directory()));
      const auto rows = raw.column(
          "select lifecycle || ' ' || attempt_count || ' ' || last_error from queued_events "
          "order by sequence");
      const auto snapshot = harness_.value("get_runtime_snapshot");
      // A later sync fails at once, without reaching the service.
      const auto later = harness_.call("sync_worker_events");
      // Both events must be queued again with one attempt and the error text. One request in all
      // shows that the later sync did not reach the peer.
      as_expected = !reply.ok && reply.text() == kUnreachable &&
                    rows == Rows(2, std::string("queued 1 ") + kUnreachable) &&
                    snapshot["syncMetadata"]["lastFailureAt"].is_string() &&
                    later.text() == kUnreachable && peer_.requests().size() == 1;
      seen = "ended " + std::to_string(ended_after.count()) +
             " ms after the cancel; reply: " + reply.text() + "; rows: " + rows[0] + " | " +
             rows[1] + "; lastFailureAt: " + snapshot["syncMetadata"]["lastFailureAt"].dump() +
             "; later: " + later.text() + "; calls: " + std::to_string(peer_.requests().size());
    }
    std::fprintf(stderr, "%s\n", seen.c_str());
    std::fflush(stderr);
    std::_Exit(as_expected ? 0 : 1);
  };
  // The empty pattern accepts whatever the child printed; the exit code alone decides.
  EXPECT_EXIT(cancelled_sync(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tindlemarsh::commands
