/*
 * Builds enrollment records for tests out of plain text fields. record_from is the one place where
 * RecordFields become a LocalEnrollmentRecord; sample_record passes it a fixed set, and
 * golden_records hands out field sets for callers to convert or compare. The sample has its
 * expected JSON beside it and the golden sets have theirs on disk, so a value changed here needs
 * its counterpart changed too.
 */
#include "enrollment/enrollment_test_support.h"

namespace tindlemarsh::enrollment::test_support {

LocalEnrollmentRecord record_from(const RecordFields& fields) {
  // There is no fallback for text that does not parse: value() fails at once, so all four ids must
  // be UUIDs that parse_uuid accepts.
  const auto uuid = [](const std::string& text) { return support::parse_uuid(text).value(); };
  LocalEnrollmentRecord record;
  record.installation_id = uuid(fields.installation_id);
  record.device_id = uuid(fields.device_id);
  record.organization_id = uuid(fields.organization_id);
  record.membership_id = uuid(fields.membership_id);
  record.worker_label = fields.worker_label;
  // Fixed here and not taken from the fields, so the expected texts must say linux and x86_64
  // whatever machine runs the tests.
  record.platform = "linux";
  record.architecture = "x86_64";
  record.app_version = fields.app_version;
  record.enrolled_at = fields.enrolled_at;
  record.last_reported_at = fields.last_reported_at;
  record.policy = fields.policy;
  return record;
}

LocalEnrollmentRecord sample_record() {
  return record_from(
      {"6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f",
       "0f8fad5b-d9cb-469f-a165-70867728950e",
       "7c9e6679-7425-40de-944b-e07fc1f90ae7",
       "a3bb189e-8bf9-4888-9912-ace4e6543002",
       "Zo\xC3\xAB's \"front\" desk",
       "0.1.2",
       "2025-01-31T08:15:00.250Z",
       std::nullopt,
       {"stable", 25, true, "0.1.3", std::nullopt, "2025-03-01T00:00:00Z", 7, std::nullopt}});
}

// In a raw string the backslashes stay, so \" here is the JSON escape for the plain quote in
// sample_record's label. The text ends at the closing brace, with no newline.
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

// Entries are filled by position, so reordering the members of RecordFields or DesktopPolicy
// shifts values. Ids must be spelled as Uuid::to_string writes them, because the golden test
// compares that text.
const std::vector<GoldenRecord>& golden_records() {
  // One that has reported its status and carries a full policy, and one that never reported,
  // with every optional member absent.
  static const std::vector<GoldenRecord> records = {
      {"reported",
       {"c7a1e0d2-3b4f-4a5c-9d6e-7f8091a2b3c4",
        "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e",
        "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",
        "1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10",
        "Zo\xC3\xAB's \"dock\" PC \xE2\x80\x93 bay 4",
        "0.1.2",
        "2026-01-05T09:59:58.125Z",
        "2026-02-01T09:30:00+00:00",
        {"stable", 25, true, "0.2.0", "0.1.1", "2026-03-01T00:00:00Z", 4,
         "2026-01-31T17:45:12.5+01:00"}}},
      {"never-reported",
       {"0e1d2c3b-4a59-4687-8796-a5b4c3d2e1f0",
        "f47ac10b-58cc-4372-a567-0e02b2c3d479",
        "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",
        "6fa459ea-ee8a-4ca4-894e-db77e160355e",
        "Front desk",
        "0.1.0",
        "2025-11-20T07:00:00.000Z",
        std::nullopt,
        {"pilot", 0, false, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt}}},
  };
  return records;
}

}  // namespace tindlemarsh::enrollment::test_support
