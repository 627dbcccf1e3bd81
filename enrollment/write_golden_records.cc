// Writes the golden enrollment records of testdata/ with this build's enrollment store: one
// that has reported its status and carries a full policy, and one that never reported, with
// every optional member absent. Usage: write_golden_records <folder>

#include <cstdio>
#include <filesystem>

#include "enrollment/enrollment_store.h"
#include "platform/memory_credential_store.h"

namespace tindlemarsh::enrollment {
namespace {

Uuid uuid(const char* text) { return *platform::parse_uuid(text); }

bool save(const std::filesystem::path& folder, const LocalEnrollmentRecord& record) {
  platform::MemoryCredentialStore unused;
  const auto saved = EnrollmentStore(folder, unused).save_record(record);
  if (!saved) std::fprintf(stderr, "%s\n", saved.error().display_text().c_str());
  return saved.has_value();
}

LocalEnrollmentRecord reported_record() {
  LocalEnrollmentRecord record;
  record.installation_id = uuid("c7a1e0d2-3b4f-4a5c-9d6e-7f8091a2b3c4");
  record.device_id = uuid("5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e");
  record.organization_id = uuid("9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10");
  record.membership_id = uuid("1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10");
  record.worker_label = "Zoë's \"dock\" PC – bay 4";
  record.platform = "linux";
  record.architecture = "x86_64";
  record.app_version = "0.1.2";
  record.enrolled_at = "2026-01-05T09:59:58.125Z";
  record.last_reported_at = "2026-02-01T09:30:00+00:00";
  record.policy.release_channel = "stable";
  record.policy.rollout_percentage = 25;
  record.policy.automatic_updates_enabled = true;
  record.policy.target_version = "0.2.0";
  record.policy.minimum_version = "0.1.1";
  record.policy.enforcement_after = "2026-03-01T00:00:00Z";
  record.policy.version = 4;
  record.policy.updated_at = "2026-01-31T17:45:12.5+01:00";
  return record;
}

LocalEnrollmentRecord never_reported_record() {
  LocalEnrollmentRecord record;
  record.installation_id = uuid("0e1d2c3b-4a59-4687-8796-a5b4c3d2e1f0");
  record.device_id = uuid("f47ac10b-58cc-4372-a567-0e02b2c3d479");
  record.organization_id = uuid("9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10");
  record.membership_id = uuid("6fa459ea-ee8a-4ca4-894e-db77e160355e");
  record.worker_label = "Front desk";
  record.platform = "linux";
  record.architecture = "x86_64";
  record.app_version = "0.1.0";
  record.enrolled_at = "2025-11-20T07:00:00.000Z";
  record.policy.release_channel = "pilot";
  record.policy.rollout_percentage = 0;
  record.policy.automatic_updates_enabled = false;
  record.policy.version = 1;
  return record;
}

}  // namespace
}  // namespace tindlemarsh::enrollment

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_golden_records <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  using namespace tindlemarsh::enrollment;
  return save(folder / "reported", reported_record()) &&
                 save(folder / "never-reported", never_reported_record())
             ? 0
             : 1;
}
