#include "app/window_settings.h"

#include <charconv>

#include "app/interface_assets.h"
#include "platform/app_version.h"
#include "platform/identity.h"

namespace tindlemarsh::app {
namespace {

// "0.1.2" -> {0, 1, 2}; a part that does not read stays 0.
platform::AutomationIdentity automation_identity() {
  platform::AutomationIdentity identity{std::string(platform::kProductName)};
  int* parts[] = {&identity.major, &identity.minor, &identity.micro};
  std::string_view version = platform::app_version();
  for (int* part : parts) {
    const auto dot = version.find('.');
    const auto piece = version.substr(0, dot);
    std::from_chars(piece.data(), piece.data() + piece.size(), *part);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return identity;
}

}  // namespace

platform::ShellSettings desktop_shell_settings(bool automation) {
  platform::ShellSettings settings;
  settings.window = {std::string(platform::kProductName), 1180, 720, 960, 600};
  settings.assets = interface_assets();
  settings.content_security_policy = std::string(kContentSecurityPolicy);
  if (automation) settings.automation = automation_identity();
  return settings;
}

}  // namespace tindlemarsh::app
