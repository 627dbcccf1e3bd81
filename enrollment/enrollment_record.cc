/*
 * Converts the local enrollment record and its policy between C++ values and JSON, and between
 * JSON and the bytes of the record file. Reading goes from text to a JSON value, then to the
 * record, then to the nested policy; the first problem found ends it and its text is passed up.
 * Writing runs the other way and builds insertion-ordered objects. A new member has to be added to
 * both directions, or it is lost on the next save.
 */
#include "enrollment/enrollment_record.h"

#include "enrollment/json_members.h"

namespace tindlemarsh::enrollment {
namespace {

// Absent becomes an explicit null, so the member stays in the output and keeps its place.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

// Members are checked one after another and the first error is returned, so a caller never
// receives a half-filled policy.
tl::expected<DesktopPolicy, std::string> policy_from_json(const nlohmann::json& value) {
  using namespace json_members;
  if (!value.is_object()) return tl::unexpected(std::string("the policy is not an object"));

  DesktopPolicy policy;
  auto release_channel = required_string(value, "releaseChannel");
  if (!release_channel) return tl::unexpected(release_channel.error());
  policy.release_channel = std::move(*release_channel);

  auto rollout_percentage = required_integer(value, "rolloutPercentage");
  if (!rollout_percentage) return tl::unexpected(rollout_percentage.error());
  policy.rollout_percentage = *rollout_percentage;

  auto automatic_updates_enabled = required_boolean(value, "automaticUpdatesEnabled");
  if (!automatic_updates_enabled) return tl::unexpected(automatic_updates_enabled.error());
  policy.automatic_updates_enabled = *automatic_updates_enabled;

  // Two layers are at work here: the outer result fails when the member has the wrong type, while
  // the inner optional is empty when it is missing or null. Only the outer one is an error.
  auto target_version = optional_string(value, "targetVersion");
  if (!target_version) return tl::unexpected(target_version.error());
  policy.target_version = std::move(*target_version);

  auto minimum_version = optional_string(value, "minimumVersion");
  if (!minimum_version) return tl::unexpected(minimum_version.error());
  policy.minimum_version = std::move(*minimum_version);

  auto enforcement_after = optional_string(value, "enforcementAfter");
  if (!enforcement_after) return tl::unexpected(enforcement_after.error());
  policy.enforcement_after = std::move(*enforcement_after);

  auto version = required_integer(value, "version");
  if (!version) return tl::unexpected(version.error());
  policy.version = *version;

  auto updated_at = optional_string(value, "updatedAt");
  if (!updated_at) return tl::unexpected(updated_at.error());
  policy.updated_at = std::move(*updated_at);

  return policy;
}

// The order of these assignments is the order in the output, because ordered_json keeps insertion
// order. Moving a line changes the bytes of the record file.
nlohmann::ordered_json policy_to_json(const DesktopPolicy& policy) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["releaseChannel"] = policy.release_channel;
  json["rolloutPercentage"] = policy.rollout_percentage;
  json["automaticUpdatesEnabled"] = policy.automatic_updates_enabled;
  json["targetVersion"] = optional_text(policy.target_version);
  json["minimumVersion"] = optional_text(policy.minimum_version);
  json["enforcementAfter"] = optional_text(policy.enforcement_after);
  json["version"] = policy.version;
  json["updatedAt"] = optional_text(policy.updated_at);
  return json;
}

tl::expected<LocalEnrollmentRecord, std::string> record_from_json(const nlohmann::json& value) {
  using namespace json_members;
  if (!value.is_object()) return tl::unexpected(std::string("the record is not an object"));

  LocalEnrollmentRecord record;
  struct UuidMember {
    std::string_view name;
    Uuid* target;
  };
  // Each row pairs a JSON name with the field it fills, so the identifiers share one check. The
  // pointers refer to the local record and are used only inside this loop.
  for (const UuidMember& member : {UuidMember{"installationId", &record.installation_id},
                                   UuidMember{"deviceId", &record.device_id},
                                   UuidMember{"organizationId", &record.organization_id},
                                   UuidMember{"membershipId", &record.membership_id}}) {
    auto uuid = required_uuid(value, member.name);
    if (!uuid) return tl::unexpected(uuid.error());
    *member.target = *uuid;
  }

  struct TextMember {
    std::string_view name;
    std::string* target;
  };
  // These texts need only be present and be strings; their content is not checked here, so
  // enrolledAt may hold a text that is no date.
  for (const TextMember& member :
       {TextMember{"workerLabel", &record.worker_label}, TextMember{"platform", &record.platform},
        TextMember{"architecture", &record.architecture},
        TextMember{"appVersion", &record.app_version},
        TextMember{"enrolledAt", &record.enrolled_at}}) {
    auto text = required_string(value, member.name);
    if (!text) return tl::unexpected(text.error());
    *member.target = std::move(*text);
  }

  auto last_reported_at = optional_string(value, "lastReportedAt");
  if (!last_reported_at) return tl::unexpected(last_reported_at.error());
  record.last_reported_at = std::move(*last_reported_at);

  auto policy_member = required_object(value, "policy");
  if (!policy_member) return tl::unexpected(policy_member.error());
  // The first star opens the result and the second follows the pointer-like value inside it to the
  // policy object.
  auto policy = policy_from_json(**policy_member);
  if (!policy) return tl::unexpected(policy.error());
  record.policy = std::move(*policy);

  return record;
}

nlohmann::ordered_json record_to_json(const LocalEnrollmentRecord& record) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["installationId"] = record.installation_id.to_string();
  json["deviceId"] = record.device_id.to_string();
  json["organizationId"] = record.organization_id.to_string();
  json["membershipId"] = record.membership_id.to_string();
  json["workerLabel"] = record.worker_label;
  json["platform"] = record.platform;
  json["architecture"] = record.architecture;
  json["appVersion"] = record.app_version;
  json["enrolledAt"] = record.enrolled_at;
  json["lastReportedAt"] = optional_text(record.last_reported_at);
  json["policy"] = policy_to_json(record.policy);
  return json;
}

// Syntax errors and wrong members both come back as an error text, so callers need no exception
// handling for bad JSON.
tl::expected<LocalEnrollmentRecord, std::string> parse_record_text(std::string_view text) {
  // The JSON reader would skip a byte order mark; the file holds one JSON value and nothing else.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return tl::unexpected(std::string("the record starts with a byte order mark"));
  }
  try {
    // With exceptions off, a syntax error gives a discarded value, which must be tested before
    // use. The parser has to reach the end of the text, so "{}x" is refused as well.
    const auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                             /*allow_exceptions=*/false);
    if (value.is_discarded()) return tl::unexpected(std::string("the record is not JSON"));
    return record_from_json(value);
  } catch (const nlohmann::json::exception&) {
    // Covers library exceptions still raised while the value is being read, so that they too end
    // as a plain error.
    return tl::unexpected(std::string("the record is not JSON"));
  }
}

tl::expected<std::string, std::string> format_record_text(const LocalEnrollmentRecord& record) {
  try {
    // Unlike a reply to the page, the file gets no replacement characters: dump throws on invalid
    // UTF-8, and the save can be refused instead of storing an altered text.
    return record_to_json(record).dump(2);
  } catch (const nlohmann::json::exception&) {
    return tl::unexpected(std::string("a text of the record is not valid UTF-8"));
  }
}

}  // namespace tindlemarsh::enrollment
