// A reply body from the hosted service, read as the client reads it (depth-bounded) and decoded as
// each of the three procedures' replies.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "enrollment/enrollment_record.h"
#include "fuzz/invariant.h"
#include "hosted/replies.h"
#include "hosted/reply_json.h"
#include "support/uuid.h"

namespace {

using nlohmann::json;
using tindlemarsh::fuzz::require;
using tindlemarsh::support::Uuid;

bool is_text(const json& object, const char* name, std::string_view text) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() &&
         found->get_ref<const std::string&>() == text;
}

bool is_optional_text(const json& object, const char* name,
                      const std::optional<std::string>& text) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return !text;
  return text && is_text(object, name, *text);
}

// A whole JSON number within the signed 64-bit range with the decoded value; 2^63 and 1.0 are not.
bool is_integer(const json& object, const char* name, std::int64_t value) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return false;
  if (found->is_number_unsigned()) {
    return found->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max() &&
           static_cast<std::int64_t>(found->get<std::uint64_t>()) == value;
  }
  return found->get<std::int64_t>() == value;
}

// The UUID's written form reads back as the same UUID, and the reply's text named that UUID.
bool is_uuid(const json& object, const char* name, const Uuid& uuid) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return false;
  const std::string written = uuid.to_string();
  return written.size() == 36 && tindlemarsh::support::parse_uuid(written) == uuid &&
         tindlemarsh::support::parse_uuid(found->get_ref<const std::string&>()) == uuid;
}

// The policy's numbers are the ones sent, and as it is passed on and stored, written out and
// read back it must be the same policy.
void require_policy(const json& reply, const tindlemarsh::enrollment::DesktopPolicy& policy) {
  const json& sent = reply.at("policy");
  require(is_integer(sent, "rolloutPercentage", policy.rollout_percentage) &&
              is_integer(sent, "version", policy.version),
          "the policy's numbers are as sent");
  const json written = json::parse(tindlemarsh::enrollment::policy_to_json(policy).dump());
  const auto read = tindlemarsh::enrollment::policy_from_json(written);
  require(read && *read == policy, "a decoded policy reads back from its written form");
}

std::size_t depth_of(const json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
  return deepest + 1;
}

// C0 controls, DEL and the C1 controls as UTF-8 writes them (C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hosted = tindlemarsh::hosted;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json reply = hosted::parse_reply(text);
  // The bound refuses what nests too deep and nothing else.
  const json unbounded = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded()) {
    require(unbounded.is_discarded() || depth_of(unbounded) > hosted::kMaximumReplyDepth,
            "a reply within the depth bound is read");
    return 0;
  }
  require(depth_of(reply) <= hosted::kMaximumReplyDepth && reply == unbounded,
          "a read reply is within the depth bound and read in full");

  if (const auto sync = hosted::decode_sync_response(reply)) {
    require(is_uuid(reply, "deviceId", sync->device_id) &&
                is_uuid(reply, "organizationId", sync->organization_id) &&
                is_text(reply, "syncedAt", sync->synced_at),
            "the sync reply's members are as sent");
    const json& receipts = reply.at("receipts");
    require(receipts.size() == sync->receipts.size(), "every receipt is decoded, none made up");
    for (std::size_t i = 0; i < receipts.size(); ++i) {
      const json& sent = receipts[i];
      const auto& receipt = sync->receipts[i];
      require(is_text(sent, "eventId", receipt.event_id) &&
                  is_integer(sent, "sequence", receipt.sequence) &&
                  is_optional_text(sent, "receivedAt", receipt.received_at) &&
                  is_optional_text(sent, "ingestStatus", receipt.ingest_status) &&
                  is_optional_text(sent, "reasonCode", receipt.reason_code),
              "a receipt's members are as sent");
      require(receipt.server_event_id ? is_uuid(sent, "serverEventId", *receipt.server_event_id)
                                      : is_optional_text(sent, "serverEventId", std::nullopt),
              "a receipt's server event id is as sent");
      const auto codes = sent.find("reviewReasonCodes");
      require(codes == sent.end() ? receipt.review_reason_codes.empty()
                                  : codes->size() == receipt.review_reason_codes.size(),
              "every review reason is decoded");
    }
  }

  if (const auto report = hosted::decode_report_response(reply)) {
    require(is_uuid(reply, "deviceId", report->device_id) &&
                is_text(reply, "reportedAt", report->reported_at),
            "the report reply's members are as sent");
    require_policy(reply, report->policy);
  }

  // The enroll decoder takes the device token out of the reply, so it gets a copy.
  json enroll_reply = reply;
  if (const auto enroll = hosted::decode_enroll_response(enroll_reply)) {
    require(is_text(reply, "deviceToken", enroll->device_token), "the device token is as sent");
    require(!has_control_character(enroll->device_token),
            "a device token holds no control character");
    require(is_uuid(reply, "deviceId", enroll->device_id) &&
                is_uuid(reply, "organizationId", enroll->organization_id) &&
                is_uuid(reply, "membershipId", enroll->membership_id),
            "the enroll reply's identifiers are as sent");
    require_policy(reply, enroll->policy);
  }
  return 0;
}
