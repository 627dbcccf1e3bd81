/*
 * Compares the JSON text of snapshots built from no record, from a full record and from one with a
 * damaged label. The first two tests compare the text in full, so a renamed, moved or dropped key
 * fails them.
 */
#include "enrollment/enrollment_snapshot.h"

#include <gtest/gtest.h>

#include "enrollment/enrollment_test_support.h"
#include "platform/identity.h"

namespace tindlemarsh::enrollment {
namespace {

// Spliced into the expected texts, so that they follow the platform the tests are built for.
const std::string kPlatform(platform::kBuildPlatform);

TEST(EnrollmentSnapshotTest, NotEnrolledShowsOnlyTheRunningBuild) {
  EXPECT_EQ(
      to_json(build_enrollment_snapshot(true, std::nullopt, std::nullopt)),
      R"({"serviceConfigured":true,"enrolled":false,"deviceId":null,"organizationId":null,)"
      R"("workerLabel":null,"platform":")" +
          kPlatform +
          R"(","architecture":"x86_64","appVersion":"0.1.2",)"
          R"("enrolledAt":null,"lastReportedAt":null,"policy":null,"eligibleForTarget":null})");
  // The same absent record with the service unconfigured: serviceConfigured is passed through and
  // does not depend on enrollment.
  EXPECT_EQ(
      to_json(build_enrollment_snapshot(false, std::nullopt, std::nullopt)),
      R"({"serviceConfigured":false,"enrolled":false,"deviceId":null,"organizationId":null,)"
      R"("workerLabel":null,"platform":")" +
          kPlatform +
          R"(","architecture":"x86_64","appVersion":"0.1.2",)"
          R"("enrolledAt":null,"lastReportedAt":null,"policy":null,"eligibleForTarget":null})");
}

// A record made by an older build on another platform: the snapshot still names the running
// build, and leaves out the membership and installation identifiers.
TEST(EnrollmentSnapshotTest, EnrolledShowsTheRecordButTheRunningBuild) {
  auto record = test_support::sample_record();
  record.platform = "windows";
  record.app_version = "0.0.9";
  record.last_reported_at = "2025-02-01T10:00:00+00:00";
  // Everything up to the last key, shared by the three checks below, which each add the
  // eligibility and the closing brace. It expects version 0.1.2 although the record says 0.0.9.
  const std::string expected_start =
      R"({"serviceConfigured":true,"enrolled":true,)"
      R"("deviceId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("organizationId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
      R"("workerLabel":"Zoë's \"front\" desk","platform":")" +
      kPlatform +
      R"(","architecture":"x86_64",)"
      R"("appVersion":"0.1.2","enrolledAt":"2025-01-31T08:15:00.250Z",)"
      R"("lastReportedAt":"2025-02-01T10:00:00+00:00",)"
      R"("policy":{"releaseChannel":"stable","rolloutPercentage":25,)"
      R"("automaticUpdatesEnabled":true,"targetVersion":"0.1.3","minimumVersion":null,)"
      R"("enforcementAfter":"2025-03-01T00:00:00Z","version":7,"updatedAt":null},)";
  // Unknown eligibility must stay null and not turn into false, which is an answer of its own.
  EXPECT_EQ(to_json(build_enrollment_snapshot(true, record, std::nullopt)),
            expected_start + R"("eligibleForTarget":null})");
  EXPECT_EQ(to_json(build_enrollment_snapshot(true, record, true)),
            expected_start + R"("eligibleForTarget":true})");
  EXPECT_EQ(to_json(build_enrollment_snapshot(true, record, false)),
            expected_start + R"("eligibleForTarget":false})");
}

TEST(EnrollmentSnapshotTest, ATextThatIsNotUtf8StillGivesJson) {
  auto record = test_support::sample_record();
  // In UTF-8 the byte EB opens a three-byte character, but the text ends there. The one incomplete
  // byte becomes one U+FFFD, and the rest of the label stays.
  record.worker_label = "Zo\xEB";
  const auto text = to_json(build_enrollment_snapshot(true, record, std::nullopt));
  EXPECT_NE(text.find(R"("workerLabel":"Zo�")"), std::string::npos) << text;
}

}  // namespace
}  // namespace tindlemarsh::enrollment
