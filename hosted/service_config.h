#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tindlemarsh::hosted {

// Where the hosted service is and the publishable key that identifies this application to it.
struct ServiceConfig {
  std::string base_url;
  std::string publishable_key;
};

// Absent when either value is blank after trimming white space: an unconfigured build. Otherwise
// the base address loses every trailing "/" and the key is kept as written.
std::optional<ServiceConfig> make_service_config(std::string_view base_url,
                                                 std::string_view publishable_key);

// The values this executable was built with.
std::optional<ServiceConfig> built_in_service_config();
// The development build's extra trust anchor (a PEM file); empty in a normal build.
std::string built_in_trust_anchor_file();

}  // namespace tindlemarsh::hosted
