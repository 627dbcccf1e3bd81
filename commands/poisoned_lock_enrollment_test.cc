// A queue operation that ended abnormally poisons the queue lock for the rest of the process;
// pairing, reporting and unpairing take no part in the queue and keep working.

#include <gtest/gtest.h>

#include "commands/command_test_support.h"
#include "commands/queue_lock.h"
#include "hosted/test_https_peer.h"

namespace tindlemarsh::commands {
namespace {

// Used both in the peer's answers and in the check on the enrolled snapshot. It is a `std::string`
// so that it can be joined to the raw literals below.
const std::string kDeviceId = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
const std::string kPolicy =
    R"({"releaseChannel":"stable","rolloutPercentage":25,"automaticUpdatesEnabled":true,)"
    R"("targetVersion":"0.2.0","minimumVersion":null,"enforcementAfter":null,"version":3,)"
    R"("updatedAt":"2026-01-05T10:00:00Z"})";

// The lock is poisoned before the first enrollment command, so pairing, reporting, reading and
// unpairing all run in that condition.
TEST(PoisonedLockEnrollmentTest, EveryEnrollmentCommandStillWorks) {
  hosted::testing::TestHttpsPeer peer;
  // The peer must exist first, since its address goes into the service configuration. The test
  // authority is passed as the trust anchor so that the peer's certificate is accepted.
  testing::CommandHarness harness(
      hosted::make_service_config(peer.base_url(), "sb_publishable_key"),
      hosted::testing::test_certificates().authority.string());
  peer.answer("consume_desktop_enrollment_claim",
              {200, R"({"deviceId":")" + kDeviceId +
                        R"(","deviceToken":"device-secret-abc",)"
                        R"("organizationId":"9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",)"
                        R"("membershipId":"1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10","policy":)" +
                        kPolicy + "}"});
  peer.answer("report_desktop_device_status",
              {200, R"({"deviceId":")" + kDeviceId +
                        R"(","reportedAt":"2026-02-01T09:30:00+00:00","eligibleForTarget":true,)"
                        R"("policy":)" +
                        kPolicy + "}"});
  try {
    auto access = lock_queue(harness.state());
    ASSERT_TRUE(access);
    throw std::runtime_error("an operation ended abnormally");
  } catch (const std::runtime_error&) {
  }
  // Confirms that the lock really is poisoned; without this the checks that follow would prove
  // nothing.
  ASSERT_EQ(harness.call("get_runtime_snapshot").text(),
            "The local queue is unavailable because its lock was poisoned.");

  const auto enrolled =
      harness.value("enroll_desktop_device", R"({"input":{"claimToken":")" + std::string(64, 'a') +
                                                 R"(","workerLabel":"Desk"}})");
  EXPECT_EQ(enrolled["enrolled"], true);
  // This ID was only in the peer's answer, so finding it here shows that the call went through.
  EXPECT_EQ(enrolled["deviceId"], kDeviceId);
  const auto reported = harness.value("report_desktop_device_status");
  EXPECT_EQ(reported["lastReportedAt"], "2026-02-01T09:30:00+00:00");
  EXPECT_EQ(reported["eligibleForTarget"], true);
  // Asked for again on its own, to show that the report time was stored and not merely passed back
  // in the reply.
  EXPECT_EQ(harness.value("get_enrollment_snapshot")["lastReportedAt"],
            "2026-02-01T09:30:00+00:00");
  EXPECT_EQ(harness.value("forget_desktop_enrollment")["enrolled"], false);
  // Enrolling and reporting make one request each; reading the snapshot and forgetting the
  // enrollment make none.
  EXPECT_EQ(peer.requests().size(), 2u);

  // Still poisoned: nothing above went through the queue.
  EXPECT_EQ(harness.call("sync_worker_events").text(),
            "The local queue is unavailable because its lock was poisoned.");
}

}  // namespace
}  // namespace tindlemarsh::commands
