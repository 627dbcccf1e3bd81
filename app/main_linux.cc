// Tindlemarsh Desktop on Linux: GTK 3 and WebKitGTK.

#include <glib.h>

#include <string>

#include "app/command_line.h"
#include "app/desktop_start.h"
#include "platform/identity.h"
#include "platform/large_blocks.h"

namespace {

// Set by the build: 1 in the test builds that WebKitWebDriver may drive.
constexpr bool kAllowAutomation = TINDLEMARSH_ALLOW_AUTOMATION != 0;

// Each makes WebKit listen on a loopback port through which anyone on the machine could inspect
// and drive the page, its command channel included.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER",
                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};

}  // namespace

int main(int argc, char** argv) {
  tindlemarsh::platform::return_large_blocks_when_freed();
  // Before anything opens a window, the keyring or the data folder.
  if (const auto status = tindlemarsh::app::handle_command_line(argc, argv)) return *status;
  if constexpr (!kAllowAutomation) {
    // A normal build is never driven or inspected from outside.
    for (const char* variable : kInspectorVariables) g_unsetenv(variable);
  }
  using namespace tindlemarsh;
  // The application identifier, as the desktop entry is named (Wayland's application id).
  g_set_prgname(std::string(platform::kApplicationId).c_str());
  g_set_application_name(std::string(platform::kProductName).c_str());
  return app::run_desktop({.automation = kAllowAutomation});
}
