#include "hosted/replies.h"

#include "enrollment/json_members.h"

namespace tindlemarsh::hosted {
namespace {

namespace members = enrollment::json_members;

tl::expected<enrollment::DesktopPolicy, std::string> policy_member(const nlohmann::json& reply) {
  auto policy = members::required_object(reply, "policy");
  if (!policy) return tl::unexpected(policy.error());
  return enrollment::policy_from_json(**policy);
}

}  // namespace

tl::expected<EnrollResponse, std::string> decode_enroll_response(nlohmann::json& reply) {
  if (!reply.is_object()) return tl::unexpected(std::string("the reply is not an object"));
  EnrollResponse response;
  auto device_id = members::required_uuid(reply, "deviceId");
  if (!device_id) return tl::unexpected(device_id.error());
  response.device_id = *device_id;
  auto token = reply.find("deviceToken");
  if (token == reply.end() || !token->is_string()) {
    return tl::unexpected(std::string("`deviceToken` must be a string"));
  }
  response.device_token = std::move(token->get_ref<std::string&>());
  auto organization_id = members::required_uuid(reply, "organizationId");
  if (!organization_id) return tl::unexpected(organization_id.error());
  response.organization_id = *organization_id;
  auto membership_id = members::required_uuid(reply, "membershipId");
  if (!membership_id) return tl::unexpected(membership_id.error());
  response.membership_id = *membership_id;
  auto policy = policy_member(reply);
  if (!policy) return tl::unexpected(policy.error());
  response.policy = std::move(*policy);
  return response;
}

tl::expected<ReportResponse, std::string> decode_report_response(const nlohmann::json& reply) {
  if (!reply.is_object()) return tl::unexpected(std::string("the reply is not an object"));
  ReportResponse response;
  auto device_id = members::required_uuid(reply, "deviceId");
  if (!device_id) return tl::unexpected(device_id.error());
  response.device_id = *device_id;
  auto reported_at = members::required_string(reply, "reportedAt");
  if (!reported_at) return tl::unexpected(reported_at.error());
  response.reported_at = std::move(*reported_at);
  auto eligible = members::required_boolean(reply, "eligibleForTarget");
  if (!eligible) return tl::unexpected(eligible.error());
  response.eligible_for_target = *eligible;
  auto policy = policy_member(reply);
  if (!policy) return tl::unexpected(policy.error());
  response.policy = std::move(*policy);
  return response;
}

}  // namespace tindlemarsh::hosted
