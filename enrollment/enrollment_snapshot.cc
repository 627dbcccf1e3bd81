/*
 * Turns a stored enrollment record, or its absence, into the answer that commands give and into
 * its JSON text. build_enrollment_snapshot joins the record with facts of the running build,
 * snapshot_to_json maps that value key by key, and to_json prints the result. No state is kept
 * between the calls.
 */
#include "enrollment/enrollment_snapshot.h"

#include "platform/app_version.h"
#include "platform/identity.h"

namespace tindlemarsh::enrollment {
namespace {

// The nullptr becomes a JSON null, so an absent value still has its key; `convert` runs only on a
// value that is there.
template <typename T, typename Convert>
nlohmann::ordered_json or_null(const std::optional<T>& value, Convert convert) {
  if (!value) return nullptr;
  return convert(*value);
}

}  // namespace

EnrollmentSnapshot build_enrollment_snapshot(bool service_configured,
                                             const std::optional<LocalEnrollmentRecord>& record,
                                             std::optional<bool> eligible_for_target) {
  EnrollmentSnapshot snapshot;
  snapshot.service_configured = service_configured;
  snapshot.enrolled = record.has_value();
  // Taken from the build, not from the record, whose own platform and app_version may come from an
  // older one.
  snapshot.platform = std::string(platform::kBuildPlatform);
  snapshot.architecture = std::string(platform::kBuildArchitecture);
  snapshot.app_version = std::string(platform::app_version());
  snapshot.eligible_for_target = eligible_for_target;
  if (record) {
    snapshot.device_id = record->device_id;
    snapshot.organization_id = record->organization_id;
    snapshot.worker_label = record->worker_label;
    snapshot.enrolled_at = record->enrolled_at;
    snapshot.last_reported_at = record->last_reported_at;
    snapshot.policy = record->policy;
  }
  return snapshot;
}

nlohmann::ordered_json snapshot_to_json(const EnrollmentSnapshot& snapshot) {
  const auto uuid_text = [](const Uuid& uuid) { return uuid.to_string(); };
  const auto text = [](const std::string& value) { return value; };
  const auto boolean = [](bool value) { return value; };

  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the text.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["serviceConfigured"] = snapshot.service_configured;
  json["enrolled"] = snapshot.enrolled;
  json["deviceId"] = or_null(snapshot.device_id, uuid_text);
  json["organizationId"] = or_null(snapshot.organization_id, uuid_text);
  json["workerLabel"] = or_null(snapshot.worker_label, text);
  json["platform"] = snapshot.platform;
  json["architecture"] = snapshot.architecture;
  json["appVersion"] = snapshot.app_version;
  json["enrolledAt"] = or_null(snapshot.enrolled_at, text);
  json["lastReportedAt"] = or_null(snapshot.last_reported_at, text);
  json["policy"] = or_null(snapshot.policy, policy_to_json);
  json["eligibleForTarget"] = or_null(snapshot.eligible_for_target, boolean);
  return json;
}

std::string to_json(const EnrollmentSnapshot& snapshot) {
  // The -1 keeps the text on one line and false leaves characters such as ë unescaped. The default
  // error handler would throw on invalid UTF-8.
  return snapshot_to_json(snapshot).dump(-1, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tindlemarsh::enrollment
