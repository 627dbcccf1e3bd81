/*
 * Calls two procedures of the hosted service and keeps the local record and the vault's device
 * token in step with what it answers. Both functions are chains of early returns, so each step may
 * rely on all the checks above it. Enrolling ends by writing the token and then the record;
 * reporting starts from that record, reads the token and sends both back. The installation and
 * device ids saved in the record are what later ties a reply to the pairing it was asked for.
 */
#include "hosted/device_enrollment.h"

#include <algorithm>

#include "hosted/replies.h"
#include "model/text_rules.h"
#include "platform/app_version.h"
#include "platform/identity.h"
#include "platform/secure_memory.h"
#include "queue/clock.h"
#include "support/uuid.h"

namespace tindlemarsh::hosted {
namespace {

using enrollment::EnrollmentError;

constexpr std::size_t kClaimTokenLength = 64;
constexpr std::size_t kLabelMinChars = 2;
constexpr std::size_t kLabelMaxChars = 80;

// Upper-case hexadecimal is refused, not folded. Callers trim first, since a surrounding space
// would count towards the 64 characters.
bool is_claim_token(std::string_view token) {
  return token.size() == kClaimTokenLength && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

enrollment::EnrollmentResult<enrollment::EnrollmentSnapshot> enroll_device(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store,
    const EnrollDeviceInput& input) {
  if (!client.is_configured()) return tl::unexpected(EnrollmentError::not_configured());
  const std::string_view claim_token = model::trim_unicode_white_space(input.claim_token);
  if (!is_claim_token(claim_token)) return tl::unexpected(EnrollmentError::invalid_claim_token());
  const std::string_view label = model::trim_unicode_white_space(input.worker_label);
  // The limits count code points, not bytes: 80 letters é take 160 bytes in UTF-8 and still pass.
  const std::size_t label_chars = model::count_code_points(label);
  if (label_chars < kLabelMinChars || label_chars > kLabelMaxChars) {
    return tl::unexpected(EnrollmentError::invalid_worker_label());
  }
  // There are three outcomes: an error, no record, or a record. A record that can't be read stops
  // the pairing here, before the claim token is sent, and is not taken for an absent one.
  auto existing = store.load_record();
  if (!existing) return tl::unexpected(existing.error());
  if (*existing)
    return tl::unexpected(EnrollmentError::service(std::string(kAlreadyEnrolledMessage)));

  // Each attempt gets a fresh id. Once saved, it lets report_device_status tell this pairing from
  // a later one, even if the device id were the same.
  const auto installation_id = support::random_uuid_v4();
  if (!installation_id) return tl::unexpected(EnrollmentError::service_unreachable());

  const nlohmann::json parameters = {
      {"p_app_version", platform::app_version()},
      {"p_architecture", platform::kBuildArchitecture},
      {"p_claim_token", claim_token},
      {"p_installation_id", installation_id->to_string()},
      {"p_platform", platform::kBuildPlatform},
      {"p_worker_label", label},
  };
  auto reply = client.call_procedure("consume_desktop_enrollment_claim", parameters);
  if (!reply) return tl::unexpected(reply.error());
  auto response = decode_enroll_response(*reply);
  if (!response) return tl::unexpected(EnrollmentError::service_unreachable());

  auto stored = store.store_device_token(response->device_token);
  // The token is wiped before the result is looked at, so the failure path wipes it too.
  platform::secure_zero(response->device_token);
  if (!stored) return tl::unexpected(EnrollmentError::credential_vault());

  enrollment::LocalEnrollmentRecord record;
  record.installation_id = *installation_id;
  record.device_id = response->device_id;
  record.organization_id = response->organization_id;
  record.membership_id = response->membership_id;
  // The label is only a view, so the record takes its own copy, trimmed just as it was sent.
  record.worker_label = std::string(label);
  record.platform = std::string(platform::kBuildPlatform);
  record.architecture = std::string(platform::kBuildArchitecture);
  record.app_version = std::string(platform::app_version());
  record.enrolled_at = queue::utc_now_rfc3339();
  record.last_reported_at = std::nullopt;
  record.policy = std::move(response->policy);
  if (auto saved = store.save_record(record); !saved) {
    // No token may be left behind without a record.
    store.delete_device_token();
    return tl::unexpected(EnrollmentError::record_storage());
  }
  // Eligibility is passed as unknown here; report_device_status is what fills it in.
  return enrollment::build_enrollment_snapshot(true, record, std::nullopt);
}

enrollment::EnrollmentResult<enrollment::EnrollmentSnapshot> report_device_status(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store) {
  if (!client.is_configured()) return tl::unexpected(EnrollmentError::not_configured());
  auto loaded = store.load_record();
  if (!loaded) return tl::unexpected(loaded.error());
  if (!*loaded) return tl::unexpected(EnrollmentError::not_enrolled());
  // The first star opens the result and the second the optional; both were checked above.
  enrollment::LocalEnrollmentRecord record = std::move(**loaded);

  auto token = store.read_device_token();
  // A record without a readable token ends here, with no call made.
  if (!token) return tl::unexpected(EnrollmentError::credential_vault());
  // The values stored at enrollment, not the running build's.
  nlohmann::json parameters = {
      {"p_app_version", record.app_version},
      {"p_architecture", record.architecture},
      {"p_device_token", std::move(*token)},
      {"p_platform", record.platform},
  };
  auto reply = client.call_procedure("report_desktop_device_status", parameters);
  // The parameters are not const so that the token can be wiped in place inside the JSON value.
  // This comes before the reply is checked, so a failed call wipes it as well.
  platform::secure_zero(parameters["p_device_token"].get_ref<std::string&>());
  if (!reply) return tl::unexpected(reply.error());
  auto response = decode_report_response(*reply);
  if (!response) return tl::unexpected(EnrollmentError::service_unreachable());
  // This compares the reply with the record loaded at the start; the callback below repeats the
  // test on the record as it is by then.
  if (response->device_id != record.device_id) {
    return tl::unexpected(EnrollmentError::service(std::string(kDifferentDeviceMessage)));
  }

  // The record is read again before the save: a forget, or a forget and a new pairing, that ran
  // while the service was asked stays as it is.
  auto updated = store.update_record(
      [&](enrollment::LocalEnrollmentRecord& current) -> enrollment::EnrollmentResult<void> {
        // The installation id is compared too, because it changes with every pairing. An error
        // returned from here leaves the stored record as it is.
        if (current.installation_id != record.installation_id ||
            current.device_id != response->device_id) {
          return tl::unexpected(EnrollmentError::service(std::string(kDifferentDeviceMessage)));
        }
        current.last_reported_at = std::move(response->reported_at);
        current.policy = std::move(response->policy);
        return {};
      });
  if (!updated) return tl::unexpected(updated.error());
  // The snapshot is built from the record as updated, while eligibility comes straight from the
  // reply because the record has no place for it.
  return enrollment::build_enrollment_snapshot(true, *updated, response->eligible_for_target);
}

}  // namespace tindlemarsh::hosted
