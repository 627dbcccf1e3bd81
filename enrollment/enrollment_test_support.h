#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enrollment/enrollment_record.h"

namespace tindlemarsh::enrollment::test_support {

// A record's fields as its file spells them.
struct RecordFields {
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

// The record with these fields, as enrollment saves it on this platform (linux, x86_64).
LocalEnrollmentRecord record_from(const RecordFields& fields);

// A record as enrollment writes it, and its exact file bytes.
LocalEnrollmentRecord sample_record();
extern const std::string_view kSampleRecordText;

// The records of testdata/, each in a folder of its own: what write_golden_records saves and
// what the golden test reads back.
struct GoldenRecord {
  std::string folder;
  RecordFields fields;
};
const std::vector<GoldenRecord>& golden_records();

}  // namespace tindlemarsh::enrollment::test_support
