// A status report whose reply arrives but whose new record cannot be saved: the worker sees the
// storage message and the record on disk stays exactly as it was.

#include <gtest/gtest.h>

#include "hosted/device_enrollment.h"
#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "platform/atomic_file.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::hosted {
namespace {

using platform::testing::read_file;
using testing::TestHttpsPeer;

// Both scripted replies carry this id, so the report is answered for the device that was enrolled.
const std::string kDeviceId = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
// Version 3 here against version 4 in the report's reply lets the last check tell which policy was
// kept.
const std::string kPolicy =
    R"({"releaseChannel":"stable","rolloutPercentage":25,"automaticUpdatesEnabled":true,)"
    R"("targetVersion":"0.2.0","minimumVersion":null,"enforcementAfter":null,"version":3,)"
    R"("updatedAt":"2026-01-05T10:00:00Z"})";

// Two stores share one folder and one credential store. The ordinary one enrolls and later reads
// the result back; the refusing one serves only the report, so the failed save is the only thing
// that sets them apart.
TEST(ReportSaveFailureTest, AReplyThatCannotBeSavedLeavesTheRecordUnchanged) {
  platform::testing::TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  TestHttpsPeer peer;
  const HostedServiceClient client(
      make_service_config(peer.base_url(), "sb_publishable_0123456789abcdefghijklmnopqrstuv"),
      std::make_shared<const HttpsClient>(testing::test_certificates().authority.string()));
  peer.answer("consume_desktop_enrollment_claim",
              {200, R"({"deviceId":")" + kDeviceId +
                        R"(","deviceToken":"device-secret-abc",)"
                        R"("organizationId":"9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",)"
                        R"("membershipId":"1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10","policy":)" +
                        kPolicy + "}"});
  const enrollment::EnrollmentStore store(directory.path(), credentials);
  // Everything below needs a saved record to compare with, so the test stops here if enrolling
  // fails.
  ASSERT_TRUE(enroll_device(client, store, {std::string(64, 'a'), "Desk"}));
  const auto record_file = directory.path() / "desktop-enrollment-v1.json";
  const std::string before = read_file(record_file);

  // The disk refuses the new record: its temporary file cannot be created.
  const enrollment::EnrollmentStore refusing(
      directory.path(), credentials,
      [](const std::filesystem::path& target, const std::filesystem::path& temporary,
         std::string_view content) {
        // Only the temporary path is changed, to a folder nobody created: `x.tmp` becomes
        // `missing/x.tmp`. The failure thus comes from the real file code and not from a made-up
        // error.
        return platform::replace_file_durably(
            target, temporary.parent_path() / "missing" / temporary.filename(), content);
      });
  peer.answer("report_desktop_device_status",
              {200, R"({"deviceId":")" + kDeviceId +
                        R"(","reportedAt":"2026-02-01T09:30:00+00:00","eligibleForTarget":true,)"
                        R"("policy":{"releaseChannel":"stable","rolloutPercentage":100,)"
                        R"("automaticUpdatesEnabled":true,"targetVersion":"0.3.0",)"
                        R"("minimumVersion":"0.2.0","enforcementAfter":null,"version":4,)"
                        R"("updatedAt":"2026-02-01T09:00:00Z"}})"});
  // Enrolling has already reached the peer, so the report is measured as a difference. Exactly one
  // more request shows that it was sent and that the failed save did not lead to a second call.
  const auto calls = peer.requests().size();
  const auto reported = report_device_status(client, refusing);
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error().display_text(),
            "The local enrollment record could not be read or saved.");
  EXPECT_EQ(peer.requests().size(), calls + 1);

  // Compared as raw text, so even a rewrite with the same meaning would be noticed. The stored
  // token is checked as well, because the record and the token have to stay a pair.
  EXPECT_EQ(read_file(record_file), before);
  EXPECT_EQ(credentials.peek(platform::kCredentialService, enrollment::kDeviceTokenEntry),
            "device-secret-abc");
  // Read through the ordinary store, which shares the folder: no report time and still version 3,
  // so nothing of the new reply got in.
  const auto snapshot = store.enrollment_snapshot(true).value();
  EXPECT_EQ(snapshot.last_reported_at, std::nullopt);
  EXPECT_EQ(snapshot.policy->version, 3);
}

}  // namespace
}  // namespace tindlemarsh::hosted
