#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "enrollment/enrollment_error.h"
#include "hosted/https_transport.h"
#include "hosted/service_config.h"

namespace tindlemarsh::hosted {

// Calls the hosted service's remote procedures. Made once at start-up and shared by every call;
// safe for concurrent calls. Keeps no login and no per-device state: the device token travels
// only as a body parameter of the procedures that need it.
class HostedServiceClient {
 public:
  HostedServiceClient(std::optional<ServiceConfig> config,
                      std::shared_ptr<const HttpsTransport> http)
      : config_(std::move(config)), http_(std::move(http)) {}

  bool is_configured() const { return config_.has_value(); }
  const std::optional<ServiceConfig>& config() const { return config_; }
  // The process's one HTTPS transport, shared with the update channel.
  const HttpsTransport& http() const { return *http_; }

  // One POST of the parameters (compact, members in ascending name order) to the procedure.
  // Any status from 200 to 299 gives the reply as JSON; everything else an EnrollmentError. A
  // reply past the bounds of reply_json.h is unreadable, and its reading stops at the bound.
  // Only called when configured.
  enrollment::EnrollmentResult<nlohmann::json> call_procedure(
      std::string_view procedure, const nlohmann::json& parameters) const;

 private:
  std::optional<ServiceConfig> config_;
  std::shared_ptr<const HttpsTransport> http_;
};

// The error for a status outside 200 to 299: the service's string `message` for a refusal below
// 500, else a fixed text; unreachable for 500 and above.
enrollment::EnrollmentError rejection_error(long status, const std::string& body);

}  // namespace tindlemarsh::hosted
