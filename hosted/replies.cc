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

tl::expected<queue::DesktopSyncReceipt, std::string> decode_receipt(const nlohmann::json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("a receipt is not an object"));
  queue::DesktopSyncReceipt receipt;
  auto event_id = members::required_string(value, "eventId");
  if (!event_id) return tl::unexpected(event_id.error());
  receipt.event_id = std::move(*event_id);
  auto sequence = members::required_integer(value, "sequence");
  if (!sequence) return tl::unexpected(sequence.error());
  receipt.sequence = *sequence;
  auto status_text = members::required_string(value, "status");
  if (!status_text) return tl::unexpected(status_text.error());
  const auto status = queue::parse_receipt_status(*status_text);
  if (!status) return tl::unexpected("unknown variant `" + *status_text + "`");
  receipt.status = *status;

  auto server_event_id = members::optional_string(value, "serverEventId");
  if (!server_event_id) return tl::unexpected(server_event_id.error());
  if (*server_event_id) {
    receipt.server_event_id = platform::parse_uuid(**server_event_id);
    if (!receipt.server_event_id)
      return tl::unexpected(std::string("`serverEventId` is not a UUID"));
  }
  auto received_at = members::optional_string(value, "receivedAt");
  if (!received_at) return tl::unexpected(received_at.error());
  receipt.received_at = std::move(*received_at);
  auto ingest_status = members::optional_string(value, "ingestStatus");
  if (!ingest_status) return tl::unexpected(ingest_status.error());
  receipt.ingest_status = std::move(*ingest_status);
  auto reason_code = members::optional_string(value, "reasonCode");
  if (!reason_code) return tl::unexpected(reason_code.error());
  receipt.reason_code = std::move(*reason_code);

  // Missing means none; null is not a list.
  auto codes = value.find("reviewReasonCodes");
  if (codes != value.end()) {
    if (!codes->is_array()) return tl::unexpected(std::string("`reviewReasonCodes` is not a list"));
    for (const auto& code : *codes) {
      if (!code.is_string()) return tl::unexpected(std::string("a review reason is not a text"));
      receipt.review_reason_codes.push_back(code.get<std::string>());
    }
  }
  return receipt;
}

}  // namespace

tl::expected<queue::DesktopSyncResponse, std::string> decode_sync_response(
    const nlohmann::json& reply) {
  if (!reply.is_object()) return tl::unexpected(std::string("the reply is not an object"));
  queue::DesktopSyncResponse response;
  auto device_id = members::required_uuid(reply, "deviceId");
  if (!device_id) return tl::unexpected(device_id.error());
  response.device_id = *device_id;
  auto organization_id = members::required_uuid(reply, "organizationId");
  if (!organization_id) return tl::unexpected(organization_id.error());
  response.organization_id = *organization_id;
  auto synced_at = members::required_string(reply, "syncedAt");
  if (!synced_at) return tl::unexpected(synced_at.error());
  response.synced_at = std::move(*synced_at);
  auto receipts = reply.find("receipts");
  if (receipts == reply.end() || !receipts->is_array()) {
    return tl::unexpected(std::string("`receipts` is not a list"));
  }
  for (const auto& value : *receipts) {
    auto receipt = decode_receipt(value);
    if (!receipt) return tl::unexpected(receipt.error());
    response.receipts.push_back(std::move(*receipt));
  }
  return response;
}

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
