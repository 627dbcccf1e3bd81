#pragma once

#include <optional>

#include "hosted/service_config.h"

namespace tindlemarsh::hosted {

// Calls the hosted service's remote procedures. Made once at start-up and shared by every call.
class HostedServiceClient {
 public:
  explicit HostedServiceClient(std::optional<ServiceConfig> config) : config_(std::move(config)) {}

  bool is_configured() const { return config_.has_value(); }
  const std::optional<ServiceConfig>& config() const { return config_; }

 private:
  std::optional<ServiceConfig> config_;
};

}  // namespace tindlemarsh::hosted
