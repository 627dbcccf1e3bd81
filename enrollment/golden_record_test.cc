// Enrollment records written by an earlier build (testdata/, made by write_golden_records) read
// by this one, and written back byte for byte: a change to the record form fails here.

#include <gtest/gtest.h>

#include <filesystem>

#include "enrollment/enrollment_store.h"
#include "enrollment/enrollment_test_support.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::enrollment {
namespace {

using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using test_support::golden_records;

// Each golden folder goes through two checks: the loaded members against the field list, then the
// saved file against the fixture. The second catches changes the first cannot see, such as member
// order or spacing. A failed ASSERT ends the whole test, so later folders are not tried, while a
// failed EXPECT lets the loop go on.
TEST(GoldenRecordTest, EveryFieldReadsBackAndIsWrittenInTheSameBytes) {
  for (const auto& [folder, golden] : golden_records()) {
    SCOPED_TRACE(folder);
    const auto fixture = std::filesystem::path(GOLDEN_RECORD_DIR) / folder;
    platform::MemoryCredentialStore credentials;
    const auto loaded = EnrollmentStore(fixture, credentials).load_record();
    ASSERT_TRUE(loaded) << loaded.error().display_text();
    // A load can succeed and still hold no record, so success and presence are asserted separately
    // before the double dereference below.
    ASSERT_TRUE(loaded->has_value());
    const LocalEnrollmentRecord& record = **loaded;
    // Ids are compared as text, which also pins the spelling that to_string gives them.
    EXPECT_EQ(record.installation_id.to_string(), golden.installation_id);
    EXPECT_EQ(record.device_id.to_string(), golden.device_id);
    EXPECT_EQ(record.organization_id.to_string(), golden.organization_id);
    EXPECT_EQ(record.membership_id.to_string(), golden.membership_id);
    EXPECT_EQ(record.worker_label, golden.worker_label);
    EXPECT_EQ(record.platform, "linux");
    EXPECT_EQ(record.architecture, "x86_64");
    EXPECT_EQ(record.app_version, golden.app_version);
    EXPECT_EQ(record.enrolled_at, golden.enrolled_at);
    // Comparing the optionals directly also covers absence: for "never-reported" both sides must
    // be empty.
    EXPECT_EQ(record.last_reported_at, golden.last_reported_at);
    EXPECT_EQ(record.policy.release_channel, golden.policy.release_channel);
    EXPECT_EQ(record.policy.rollout_percentage, golden.policy.rollout_percentage);
    EXPECT_EQ(record.policy.automatic_updates_enabled, golden.policy.automatic_updates_enabled);
    EXPECT_EQ(record.policy.target_version, golden.policy.target_version);
    EXPECT_EQ(record.policy.minimum_version, golden.policy.minimum_version);
    EXPECT_EQ(record.policy.enforcement_after, golden.policy.enforcement_after);
    EXPECT_EQ(record.policy.version, golden.policy.version);
    EXPECT_EQ(record.policy.updated_at, golden.policy.updated_at);

    // Saving goes to a fresh folder for each record, which keeps the fixture untouched and leaves
    // no earlier record in the way.
    TemporaryFolder saved;
    ASSERT_TRUE(EnrollmentStore(saved.path(), credentials).save_record(record));
    EXPECT_EQ(read_file(saved.path() / "desktop-enrollment-v1.json"),
              read_file(fixture / "desktop-enrollment-v1.json"));
  }
}

}  // namespace
}  // namespace tindlemarsh::enrollment
