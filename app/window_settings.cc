/*
 * Gathers what the shell needs to open the program's window: title and sizes, identifier, embedded
 * assets, content policy and web view folder. The automation identity is added on request only,
 * built from the product name and the program's parsed version.
 */
#include "app/window_settings.h"

#include "app/interface_assets.h"
#include "platform/app_version.h"
#include "platform/identity.h"
#include "update/version.h"

namespace tindlemarsh::app {
namespace {

// The version as WebDriver reports the browser's: "0.1.2" -> {0, 1, 2}.
shell::AutomationIdentity automation_identity() {
  shell::AutomationIdentity identity{std::string(platform::kProductName)};
  // A version that does not parse leaves the three numbers at their defaults, and the name is
  // still reported.
  if (const auto version = update::parse_semantic_version(platform::app_version())) {
    identity.major = static_cast<int>(version->major);
    identity.minor = static_cast<int>(version->minor);
    identity.micro = static_cast<int>(version->patch);
  }
  return identity;
}

}  // namespace

shell::ShellSettings desktop_shell_settings(const std::filesystem::path& data_directory,
                                            bool automation) {
  shell::ShellSettings settings;
  settings.window = {std::string(platform::kProductName), 1180, 720, 960, 600};
  settings.desktop_id = std::string(platform::kApplicationId);
  settings.assets = interface_assets();
  settings.content_security_policy = std::string(kContentSecurityPolicy);
  // Only names the folder; this function does not create it.
  settings.web_view_folder = data_directory / "web-view";
  if (automation) settings.automation = automation_identity();
  return settings;
}

}  // namespace tindlemarsh::app
