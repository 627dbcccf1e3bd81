// Tindlemarsh Desktop: the window, its interface and the program's commands, the same on every
// system once its own entry has prepared the start.
#include "app/desktop_start.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/closing.h"
#include "app/save_dialog.h"
#include "app/window_settings.h"
#include "app/worker_message.h"
#include "commands/queue_commands.h"
#include "commands/router.h"
#include "platform/autostart.h"
#include "platform/close_request.h"
#include "platform/data_directory.h"
#include "platform/identity.h"
#include "platform/instance_lock.h"
#include "platform/program_file.h"
#include "platform/system_credential_store.h"
#include "shell/webview_shell.h"
#include "shell/window_handover.h"
#include "state/preparation.h"
#include "update/updater.h"

namespace tindlemarsh::app {
namespace {

// How long a closed window waits for commands still running, once their exchanges are cancelled.
constexpr std::chrono::seconds kClosingPatience{3};

// A test build may be pointed at a loopback hosted service; a normal build never reads these.
state::PreparationSettings preparation_settings(bool automation) {
  state::PreparationSettings settings;
  if (automation) {
    const char* url = std::getenv("TINDLEMARSH_TEST_SERVICE_URL");
    const char* key = std::getenv("TINDLEMARSH_TEST_SERVICE_KEY");
    const char* anchor = std::getenv("TINDLEMARSH_TEST_TRUST_ANCHOR");
    if (url != nullptr && key != nullptr) {
      settings.service = hosted::make_service_config(url, key);
      settings.trust_anchor_file = anchor != nullptr ? anchor : "";
    }
  }
  return settings;
}

// Likewise a test build may be given a loopback release channel and its signing key.
update::UpdaterSettings updater_settings(bool automation) {
  auto settings = update::built_in_updater_settings();
  if (automation) {
    const char* endpoint = std::getenv("TINDLEMARSH_TEST_UPDATE_ENDPOINT");
    const char* public_key = std::getenv("TINDLEMARSH_TEST_UPDATE_PUBKEY");
    if (endpoint != nullptr && public_key != nullptr) {
      settings.endpoint = endpoint;
      settings.public_key = public_key;
    }
  }
  return settings;
}

// A test build may be given the save dialog's answer (an empty one cancels); a normal build always
// asks the worker.
std::unique_ptr<state::SaveLocationChooser> save_location_chooser(bool automation) {
  if (automation) {
    if (const char* answer = std::getenv("TINDLEMARSH_TEST_EXPORT_PATH")) {
      return std::make_unique<state::FixedSaveLocation>(answer);
    }
  }
  return std::make_unique<DesktopSaveDialog>();
}

// How a start ended: its exit status, and what the worker is told when it did not serve.
struct Ending {
  int status = 0;
  std::string message;
};

Ending failed_to_start(const std::string& reason) {
  return {1, std::string(platform::kProductName) + " failed to start: " + reason};
}

Ending serve_desktop(const DesktopStart& start) {
  // One program per user, held until the process ends. A window already open takes over this
  // launch; beside the command console nothing starts.
  auto data_directory = platform::application_data_directory();
  if (!data_directory) return failed_to_start(data_directory.error());
  auto instance = platform::InstanceLock::acquire(*data_directory);
  if (!instance) {
    if (instance.error().kind() != platform::InstanceLockError::Kind::AlreadyRunning) {
      return failed_to_start(instance.error().display_text());
    }
    if (shell::hand_over_to_running_window(platform::kApplicationId)) return {};
    return {1, instance.error().display_text()};
  }

  auto shell =
      shell::WebViewShell::create(desktop_shell_settings(*data_directory, start.automation));
  if (!shell) return failed_to_start(shell.error());
  // An installer that is about to replace the program asks it to close: the window closes as
  // when the worker closes it. A program that cannot listen still serves the worker; the
  // installer then says the program is in use.
  const auto close_requests =
      platform::CloseRequestListener::listen([&shell = **shell] { shell.request_close(); });

  // Once, before any command: the page is never shown when the queue cannot be opened.
  auto settings = preparation_settings(start.automation);
  settings.data_directory = *data_directory;
  auto state = state::prepare_desktop_state(platform::make_system_credential_store(), settings);
  if (!state) return failed_to_start(state.error());
  // A long history is opened while the window and its page start, rather than after the page
  // asks for it. Joined before the state is released.
  std::jthread history_ahead([&opened = **state] { commands::open_history_ahead(opened); });

  // An entry that opens the program at sign-in but names a file that is gone (moved, or
  // replaced by an update while the entry was written) names this program again. When it cannot
  // be, the switch shows it off, and turning it on tells the worker why.
  if (const auto program = platform::installed_program_file()) {
    (void)platform::renew_autostart(*program);
  }

  // The update channel shares the process's one HTTPS client.
  update::Updater updater((*state)->enrollment.hosted.http(), updater_settings(start.automation));
  auto save_location = save_location_chooser(start.automation);
  (*state)->save_location = save_location.get();
  commands::CommandRouter channel(**state, {.updater = &updater, .restart = true});
  (*shell)->serve(channel);
  if (!(*shell)->run(end_network_exchanges, kClosingPatience)) {
    // A command still waits on the network: end here rather than release the state under it.
    // The queue is committed as each change is made; a batch it was sending is returned to the
    // queue at the next start.
    std::_Exit(0);
  }
  // The window closed itself because its web view could not be made.
  if (auto failure = (*shell)->failure()) return failed_to_start(*failure);
  return {};
}

}  // namespace

int run_desktop(const DesktopStart& start) {
  const Ending ending = serve_desktop(start);
  // Only now, with nothing held: the worker may take their time over the message, and a launch
  // meanwhile finds the queue free.
  if (!ending.message.empty()) tell_worker(ending.message, start.automation);
  return ending.status;
}

}  // namespace tindlemarsh::app
