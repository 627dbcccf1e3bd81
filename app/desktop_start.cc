// Tindlemarsh Desktop: the window, its interface and the program's commands.

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/closing.h"
#include "app/command_line.h"
#include "app/save_dialog.h"
#include "app/window_settings.h"
#include "commands/router.h"
#include "platform/data_directory.h"
#include "platform/identity.h"
#include "platform/instance_lock.h"
#include "platform/secret_service_store.h"
#include "shell/webview_shell.h"
#include "shell/window_handover.h"
#include "state/preparation.h"
#include "update/updater.h"

namespace {

#ifdef TINDLEMARSH_TEST_AUTOMATION
constexpr bool kAllowAutomation = true;
#else
constexpr bool kAllowAutomation = false;
#endif

// Each makes WebKit listen on a loopback port through which anyone on the machine could inspect
// and drive the page, its command channel included.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER",
                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};

// How long a closed window waits for commands still running, once their exchanges are cancelled.
constexpr std::chrono::seconds kClosingPatience{3};

// A test build may be pointed at a loopback hosted service; a normal build never reads these.
tindlemarsh::state::PreparationSettings preparation_settings() {
  tindlemarsh::state::PreparationSettings settings;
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
std::unique_ptr<tindlemarsh::state::SaveLocationChooser> save_location_chooser() {
  if constexpr (kAllowAutomation) {
    if (const char* answer = g_getenv("TINDLEMARSH_TEST_EXPORT_PATH")) {
      return std::make_unique<tindlemarsh::state::FixedSaveLocation>(answer);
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
    // A normal build is never driven or inspected from outside.
    for (const char* variable : kInspectorVariables) g_unsetenv(variable);
  }
  using namespace tindlemarsh;
  // The application identifier, as the desktop entry is named (Wayland's application id).
  g_set_prgname(std::string(platform::kApplicationId).c_str());
  g_set_application_name(std::string(platform::kProductName).c_str());

  // One program per user, held until the process ends. A window already open takes over this
  // launch; beside the command console nothing starts.
  auto data_directory = platform::application_data_directory();
  if (!data_directory) return failed_to_start(data_directory.error());
  auto instance = platform::InstanceLock::acquire(*data_directory);
  if (!instance) {
    if (instance.error().kind() != platform::InstanceLockError::Kind::AlreadyRunning) {
      return failed_to_start(instance.error().display_text());
    }
    if (shell::hand_over_to_running_window(platform::kApplicationId)) return 0;
    std::cerr << instance.error().display_text() << '\n';
    return 1;
  }

  auto shell = shell::WebViewShell::create(app::desktop_shell_settings(kAllowAutomation));
  if (!shell) return failed_to_start(shell.error());

  // Once, before any command: the page is never shown when the queue cannot be opened.
  auto settings = preparation_settings();
  settings.data_directory = *data_directory;
  auto state =
      state::prepare_desktop_state(std::make_unique<platform::SecretServiceStore>(), settings);
  if (!state) return failed_to_start(state.error());

  // The update channel shares the process's one HTTPS client.
  update::Updater updater((*state)->enrollment.hosted.http(), updater_settings());
  auto save_location = save_location_chooser();
  (*state)->save_location = save_location.get();
  commands::CommandRouter channel(**state, {.updater = &updater, .restart = true});
  (*shell)->serve(channel);
  if (!(*shell)->run(app::end_network_exchanges, kClosingPatience)) {
    // A command still waits on the network: end here rather than release the state under it.
    // The queue is committed as each change is made; a batch it was sending is returned to the
    // queue at the next start.
    std::_Exit(0);
  }
  return 0;
}
