#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "enrollment/enrollment_record.h"
#include "queue/sync_records.h"

namespace tindlemarsh::hosted {

// The reply to a consumed enrollment claim.
struct EnrollResponse {
  support::Uuid device_id;
  std::string device_token;
  support::Uuid organization_id;
  support::Uuid membership_id;
  enrollment::DesktopPolicy policy;
};

// The reply to a device status report.
struct ReportResponse {
  support::Uuid device_id;
  std::string reported_at;
  bool eligible_for_target = false;
  enrollment::DesktopPolicy policy;
};

// Strict: every member required, integers whole and within 64 bits, UUIDs well formed; unknown
// members ignored. A device token holding a control character makes the reply undecodable; the
// token is taken out of the reply and wiped there, whether it is accepted or not.
tl::expected<EnrollResponse, std::string> decode_enroll_response(nlohmann::json& reply);
tl::expected<ReportResponse, std::string> decode_report_response(const nlohmann::json& reply);
// Also strict about each receipt: a status outside the five, a fractional sequence or null
// reason codes make the whole reply undecodable.
tl::expected<queue::DesktopSyncResponse, std::string> decode_sync_response(
    const nlohmann::json& reply);

}  // namespace tindlemarsh::hosted
