// Enrollment records written by an earlier build (testdata/, made by write_golden_records) read
// by this one, and written back byte for byte: a change to the record form fails here.

#include <gtest/gtest.h>

#include <filesystem>

#include "enrollment/enrollment_store.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::enrollment {
namespace {

using platform::testing::read_file;
using platform::testing::TemporaryFolder;

struct GoldenRecord {
  std::string folder;
  std::string installation_id;
  std::string device_id;
  std::string organization_id;
  std::string membership_id;
  std::string worker_label;
  std::string app_version;
  std::string enrolled_at;
  std::optional<std::string> last_reported_at;
  DesktopPolicy policy;
};

const GoldenRecord kGoldenRecords[] = {
    {"reported",
     "c7a1e0d2-3b4f-4a5c-9d6e-7f8091a2b3c4",
     "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e",
     "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",
     "1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10",
     "Zo\xC3\xAB's \"dock\" PC \xE2\x80\x93 bay 4",
     "0.1.2",
     "2026-01-05T09:59:58.125Z",
     "2026-02-01T09:30:00+00:00",
     {"stable", 25, true, "0.2.0", "0.1.1", "2026-03-01T00:00:00Z", 4,
      "2026-01-31T17:45:12.5+01:00"}},
    {"never-reported",
     "0e1d2c3b-4a59-4687-8796-a5b4c3d2e1f0",
     "f47ac10b-58cc-4372-a567-0e02b2c3d479",
     "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",
     "6fa459ea-ee8a-4ca4-894e-db77e160355e",
     "Front desk",
     "0.1.0",
     "2025-11-20T07:00:00.000Z",
     std::nullopt,
     {"pilot", 0, false, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt}},
};

TEST(GoldenRecordTest, EveryFieldReadsBackAndIsWrittenInTheSameBytes) {
  for (const auto& golden : kGoldenRecords) {
    SCOPED_TRACE(golden.folder);
    const auto fixture = std::filesystem::path(GOLDEN_RECORD_DIR) / golden.folder;
    platform::MemoryCredentialStore credentials;
    const auto loaded = EnrollmentStore(fixture, credentials).load_record();
    ASSERT_TRUE(loaded) << loaded.error().display_text();
    ASSERT_TRUE(loaded->has_value());
    const LocalEnrollmentRecord& record = **loaded;
    EXPECT_EQ(record.installation_id.to_string(), golden.installation_id);
    EXPECT_EQ(record.device_id.to_string(), golden.device_id);
    EXPECT_EQ(record.organization_id.to_string(), golden.organization_id);
    EXPECT_EQ(record.membership_id.to_string(), golden.membership_id);
    EXPECT_EQ(record.worker_label, golden.worker_label);
    EXPECT_EQ(record.platform, "linux");
    EXPECT_EQ(record.architecture, "x86_64");
    EXPECT_EQ(record.app_version, golden.app_version);
    EXPECT_EQ(record.enrolled_at, golden.enrolled_at);
    EXPECT_EQ(record.last_reported_at, golden.last_reported_at);
    EXPECT_EQ(record.policy.release_channel, golden.policy.release_channel);
    EXPECT_EQ(record.policy.rollout_percentage, golden.policy.rollout_percentage);
    EXPECT_EQ(record.policy.automatic_updates_enabled, golden.policy.automatic_updates_enabled);
    EXPECT_EQ(record.policy.target_version, golden.policy.target_version);
    EXPECT_EQ(record.policy.minimum_version, golden.policy.minimum_version);
    EXPECT_EQ(record.policy.enforcement_after, golden.policy.enforcement_after);
    EXPECT_EQ(record.policy.version, golden.policy.version);
    EXPECT_EQ(record.policy.updated_at, golden.policy.updated_at);

    TemporaryFolder saved;
    ASSERT_TRUE(EnrollmentStore(saved.path(), credentials).save_record(record));
    EXPECT_EQ(read_file(saved.path() / "desktop-enrollment-v1.json"),
              read_file(fixture / "desktop-enrollment-v1.json"));
  }
}

}  // namespace
}  // namespace tindlemarsh::enrollment
