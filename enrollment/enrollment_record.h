#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "support/uuid.h"

namespace tindlemarsh::enrollment {

using support::Uuid;

// The update and rollout policy the hosted service assigns to this device. Stored and passed on
// unchanged; only the update check reads it.
struct DesktopPolicy {
  std::string release_channel;
  std::int64_t rollout_percentage = 0;
  bool automatic_updates_enabled = false;
  std::optional<std::string> target_version;
  std::optional<std::string> minimum_version;
  std::optional<std::string> enforcement_after;
  std::int64_t version = 0;
  std::optional<std::string> updated_at;

  friend bool operator==(const DesktopPolicy&, const DesktopPolicy&) = default;
};

// Which device, organisation and membership this installation is paired as. Never holds the
// device token.
struct LocalEnrollmentRecord {
  Uuid installation_id;
  Uuid device_id;
  Uuid organization_id;
  Uuid membership_id;
  std::string worker_label;
  // Platform, architecture and version of the build that enrolled, kept as they were then.
  std::string platform;
  std::string architecture;
  std::string app_version;
  std::string enrolled_at;
  // The service's reportedAt text of the last status report; absent until the first one.
  std::optional<std::string> last_reported_at;
  DesktopPolicy policy;

  friend bool operator==(const LocalEnrollmentRecord&, const LocalEnrollmentRecord&) = default;
};

// The JSON form of a policy, the same in the record file, the hosted replies and the snapshot.
// Reading is strict about required members and types and ignores unknown members; writing gives
// every member in its fixed order, absent ones as null. The error text is for diagnosis only.
tl::expected<DesktopPolicy, std::string> policy_from_json(const nlohmann::json& value);
nlohmann::ordered_json policy_to_json(const DesktopPolicy& policy);

tl::expected<LocalEnrollmentRecord, std::string> record_from_json(const nlohmann::json& value);
nlohmann::ordered_json record_to_json(const LocalEnrollmentRecord& record);

// The bytes of a record file: exactly one JSON value, white space around it allowed.
tl::expected<LocalEnrollmentRecord, std::string> parse_record_text(std::string_view text);
// The record file's pretty form: two-space indentation, no trailing newline. Fails only when a
// text is not valid UTF-8.
tl::expected<std::string, std::string> format_record_text(const LocalEnrollmentRecord& record);

}  // namespace tindlemarsh::enrollment
