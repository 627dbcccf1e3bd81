/*
 * Turns the already parsed JSON replies of the hosted service into typed records, or into a text
 * that says which check failed. The three decoders at the end are the way in: each makes sure the
 * reply is an object, then reads one member after another and stops at the first that fails, so a
 * caller gets a complete record or none. Policies and receipts go through helpers of their own.
 * The enrollment decoder alone changes its input, because it wipes the token there.
 */
#include "hosted/replies.h"

#include "enrollment/json_members.h"
#include "platform/secure_memory.h"

namespace tindlemarsh::hosted {
namespace {

namespace members = enrollment::json_members;

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F).
// The credential store keeps text, and a NUL there would end the token early.
bool has_control_character(std::string_view text) {
  // Bytes are compared as unsigned: where char is signed, C2 would be negative and count as below
  // 0x20. C2 85 is refused, while C2 A0 and the C3 A9 of an accented e pass. A C2 as the last byte
  // has nothing after it to test and passes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// Shared by the enrollment and report replies, so a policy is held to the same rules in both. An
// error from either step is handed on unchanged.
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
  // A status text the queue does not know fails the receipt, and with it the whole sync reply; the
  // text received is quoted in the error.
  const auto status = queue::parse_receipt_status(*status_text);
  if (!status) return tl::unexpected("unknown variant `" + *status_text + "`");
  receipt.status = *status;

  auto server_event_id = members::optional_string(value, "serverEventId");
  if (!server_event_id) return tl::unexpected(server_event_id.error());
  // Two layers are unwrapped here: the outer one failed if the member could not be read, the inner
  // one is empty if there is no value. Empty leaves server_event_id unset, but a text that is
  // present has to parse as a UUID.
  if (*server_event_id) {
    receipt.server_event_id = support::parse_uuid(**server_event_id);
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
    // Order and duplicates are kept as sent. An empty list gives the same result as a missing one,
    // and a single element that is not a string fails the receipt.
    for (const auto& code : *codes) {
      if (!code.is_string()) return tl::unexpected(std::string("a review reason is not a text"));
      receipt.review_reason_codes.push_back(code.get<std::string>());
    }
  }
  return receipt;
}

// Every member of the enrollment reply except the device token.
tl::expected<EnrollResponse, std::string> enroll_members(const nlohmann::json& reply) {
  // Kept apart from the token so that these early returns end only this helper. Its caller still
  // gets control back and can wipe the token after a failure.
  EnrollResponse response;
  auto device_id = members::required_uuid(reply, "deviceId");
  if (!device_id) return tl::unexpected(device_id.error());
  response.device_id = *device_id;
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
  // Unlike a receipt's reason codes, this list may not be missing. An empty one is accepted and
  // gives a response without receipts.
  if (receipts == reply.end() || !receipts->is_array()) {
    return tl::unexpected(std::string("`receipts` is not a list"));
  }
  for (const auto& value : *receipts) {
    auto receipt = decode_receipt(value);
    // All or nothing: if the second of three receipts is bad, the first, already decoded, is
    // dropped with the response and the caller gets only the error.
    if (!receipt) return tl::unexpected(receipt.error());
    response.receipts.push_back(std::move(*receipt));
  }
  return response;
}

tl::expected<EnrollResponse, std::string> decode_enroll_response(nlohmann::json& reply) {
  if (!reply.is_object()) return tl::unexpected(std::string("the reply is not an object"));
  auto token = reply.find("deviceToken");
  if (token == reply.end() || !token->is_string()) {
    return tl::unexpected(std::string("`deviceToken` must be a string"));
  }
  // A reference into the reply, not a copy, so the wipe below reaches the reply's own bytes. From
  // here on a failure is carried in `response` instead of being returned, since an early return
  // would skip that wipe.
  auto& token_text = token->get_ref<std::string&>();
  auto response = enroll_members(reply);
  // Tested only when the other members decoded, so an earlier error is not replaced by this one.
  if (response && has_control_character(token_text)) {
    response = tl::unexpected(std::string("`deviceToken` holds a control character"));
  }
  // Copied, then wiped where it was: a short moved-from string would keep its bytes.
  if (response) response->device_token = token_text;
  platform::secure_zero(token_text);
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
