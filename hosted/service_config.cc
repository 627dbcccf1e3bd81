/*
 * Turns an address and a key into an optional configuration; the values compiled into the build
 * pass through the same checks as a caller's own.
 */
#include "hosted/service_config.h"

#include "hosted/build_service_settings.h"
#include "model/text_rules.h"

namespace tindlemarsh::hosted {

std::optional<ServiceConfig> make_service_config(std::string_view base_url,
                                                 std::string_view publishable_key) {
  if (model::trim_unicode_white_space(base_url).empty() ||
      model::trim_unicode_white_space(publishable_key).empty()) {
    return std::nullopt;
  }
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // The arguments are only views, so both are copied into strings that the result owns and that
  // outlive the caller's buffers.
  return ServiceConfig{std::string(base_url), std::string(publishable_key)};
}

std::optional<ServiceConfig> built_in_service_config() {
  return make_service_config(kBuiltInServiceUrl, kBuiltInServiceKey);
}

std::string built_in_trust_anchor_file() { return std::string(kDevelopmentTrustAnchorFile); }

}  // namespace tindlemarsh::hosted
