#include "enrollment/enrollment_test_support.h"

#include <stdexcept>

namespace tindlemarsh::enrollment::test_support {
namespace {

Uuid uuid(std::string_view text) { return platform::parse_uuid(text).value(); }

}  // namespace

LocalEnrollmentRecord sample_record() {
  LocalEnrollmentRecord record;
  record.installation_id = uuid("6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f");
  record.device_id = uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  record.organization_id = uuid("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  record.membership_id = uuid("a3bb189e-8bf9-4888-9912-ace4e6543002");
  record.worker_label = "Zoë's \"front\" desk";
  record.platform = "linux";
  record.architecture = "x86_64";
  record.app_version = "0.1.2";
  record.enrolled_at = "2025-01-31T08:15:00.250Z";
  record.policy.release_channel = "stable";
  record.policy.rollout_percentage = 25;
  record.policy.automatic_updates_enabled = true;
  record.policy.target_version = "0.1.3";
  record.policy.enforcement_after = "2025-03-01T00:00:00Z";
  record.policy.version = 7;
  return record;
}

const std::string_view kSampleRecordText = R"({
  "installationId": "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f",
  "deviceId": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "organizationId": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
  "membershipId": "a3bb189e-8bf9-4888-9912-ace4e6543002",
  "workerLabel": "Zoë's \"front\" desk",
  "platform": "linux",
  "architecture": "x86_64",
  "appVersion": "0.1.2",
  "enrolledAt": "2025-01-31T08:15:00.250Z",
  "lastReportedAt": null,
  "policy": {
    "releaseChannel": "stable",
    "rolloutPercentage": 25,
    "automaticUpdatesEnabled": true,
    "targetVersion": "0.1.3",
    "minimumVersion": null,
    "enforcementAfter": "2025-03-01T00:00:00Z",
    "version": 7,
    "updatedAt": null
  }
})";

}  // namespace tindlemarsh::enrollment::test_support
