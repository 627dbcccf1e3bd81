// Tindlemarsh Desktop: the window, its interface and the program's commands.

#include <glib.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/desktop_channel.h"
#include "app/preparation.h"
#include "app/save_dialog.h"
#include "app/window_settings.h"
#include "platform/identity.h"
#include "platform/secret_service_store.h"
#include "platform/webview/webview_shell.h"
#include "update/updater.h"

namespace {

#ifdef TINDLEMARSH_TEST_AUTOMATION
constexpr bool kAllowAutomation = true;
#else
constexpr bool kAllowAutomation = false;
#endif

// A test build may be pointed at a loopback hosted service; a normal build never reads these.
tindlemarsh::app::PreparationSettings preparation_settings() {
  tindlemarsh::app::PreparationSettings settings;
  if constexpr (kAllowAutomation) {
    const char* url = g_getenv("TINDLEMARSH_TEST_SERVICE_URL");
    const char* key = g_getenv("TINDLEMARSH_TEST_SERVICE_KEY");
    const char* anchor = g_getenv("TINDLEMARSH_TEST_TRUST_ANCHOR");
    if (url != nullptr && key != nullptr) {
      settings.service = tindlemarsh::hosted::make_service_config(url, key);
      settings.trust_anchor_file = anchor != nullptr ? anchor : "";
    }
  }
  return settings;
}

// Likewise a test build may be given a loopback release channel and its signing key.
tindlemarsh::update::UpdaterSettings updater_settings() {
  auto settings = tindlemarsh::update::built_in_updater_settings();
  if constexpr (kAllowAutomation) {
    const char* endpoint = g_getenv("TINDLEMARSH_TEST_UPDATE_ENDPOINT");
    const char* public_key = g_getenv("TINDLEMARSH_TEST_UPDATE_PUBKEY");
    if (endpoint != nullptr && public_key != nullptr) {
      settings.endpoint = endpoint;
      settings.public_key = public_key;
    }
  }
  return settings;
}

// A test build may be given the save dialog's answer (an empty one cancels); a normal build always
// asks the worker.
std::unique_ptr<tindlemarsh::app::SaveLocationChooser> save_location_chooser() {
  if constexpr (kAllowAutomation) {
    if (const char* answer = g_getenv("TINDLEMARSH_TEST_EXPORT_PATH")) {
      return std::make_unique<tindlemarsh::app::FixedSaveLocation>(answer);
    }
  }
  return std::make_unique<tindlemarsh::app::DesktopSaveDialog>();
}

int failed_to_start(const std::string& reason) {
  std::cerr << tindlemarsh::platform::kProductName << " failed to start: " << reason << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a window, the keyring or the data folder.
  if (const auto status = tindlemarsh::app::handle_command_line(argc, argv)) return *status;
  if constexpr (!kAllowAutomation) {
    // WebKit opens an inspector port whenever this names one; a normal build is never driven or
    // inspected from outside.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  }
  using namespace tindlemarsh;
  // The application identifier, as the desktop entry is named (Wayland's application id).
  g_set_prgname(std::string(platform::kApplicationId).c_str());
  g_set_application_name(std::string(platform::kProductName).c_str());

  auto shell = platform::WebViewShell::create(app::desktop_shell_settings(kAllowAutomation));
  if (!shell) return failed_to_start(shell.error());

  // Once, before any command: the page is never shown when the queue cannot be opened.
  auto state = app::prepare_desktop_state(std::make_unique<platform::SecretServiceStore>(),
                                          preparation_settings());
  if (!state) return failed_to_start(state.error());

  // The update channel shares the process's one HTTPS client.
  update::Updater updater((*state)->enrollment.hosted.http(), updater_settings());
  auto save_location = save_location_chooser();
  (*state)->save_location = save_location.get();
  app::DesktopChannel channel(**state, updater);
  (*shell)->serve(channel);
  (*shell)->run();
  return 0;
}
