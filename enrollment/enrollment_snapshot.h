#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "enrollment/enrollment_record.h"

namespace tindlemarsh::enrollment {

// What every enrollment command answers. Carries no secret and neither the membership nor the
// installation identifier.
struct EnrollmentSnapshot {
  bool service_configured = false;
  bool enrolled = false;
  std::optional<Uuid> device_id;
  std::optional<Uuid> organization_id;
  std::optional<std::string> worker_label;
  // Always the running build's values, enrolled or not.
  std::string platform;
  std::string architecture;
  std::string app_version;
  std::optional<std::string> enrolled_at;
  std::optional<std::string> last_reported_at;
  std::optional<DesktopPolicy> policy;
  // Only a successful status report knows it; never stored.
  std::optional<bool> eligible_for_target;

  friend bool operator==(const EnrollmentSnapshot&, const EnrollmentSnapshot&) = default;
};

// Copies what the snapshot shows out of the record; no side effects.
EnrollmentSnapshot build_enrollment_snapshot(bool service_configured,
                                             const std::optional<LocalEnrollmentRecord>& record,
                                             std::optional<bool> eligible_for_target);

// Every member in its fixed order, absent values as null.
nlohmann::ordered_json snapshot_to_json(const EnrollmentSnapshot& snapshot);
// The compact text of snapshot_to_json. Text that is not valid UTF-8 is shown with U+FFFD.
std::string to_json(const EnrollmentSnapshot& snapshot);

}  // namespace tindlemarsh::enrollment
