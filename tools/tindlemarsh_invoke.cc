// Runs the program's commands without the window, through the same start-up and dispatcher.
// Each input line is a command name, optionally followed by a space and a JSON object of
// arguments; each answer is one line: {"ok":true,"value":RESULT} or {"ok":false,"error":"..."}.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/router.h"
#include "platform/close_request.h"
#include "platform/data_directory.h"
#include "platform/instance_lock.h"
#include "platform/large_blocks.h"
#include "platform/system_credential_store.h"
#include "state/preparation.h"
#include "tools/console_turns.h"
#include "update/updater.h"

namespace {

using tindlemarsh::commands::CommandReply;

// A test build's console also runs the updater's operations ("plugin:updater|check" and the
// others, as the page names them) against a channel given on its command line, so that
// updating can be driven without the window. A normal build has neither.
#ifdef TINDLEMARSH_CONSOLE_UPDATER
constexpr bool kConsoleUpdater = true;
#else
constexpr bool kConsoleUpdater = false;
#endif

constexpr std::string_view kUsage =
    "usage: tindlemarsh-invoke [--data-dir DIR] [--service-url URL --service-key KEY "
    "[--trust-anchor PEM]]\n"
    "Reads lines of `command [JSON arguments]` from standard input and writes one JSON line per "
    "command. The service options stand in for the build's hosted service settings.\n"
    "A test build also takes --update-endpoint URL --update-pubkey KEY, which stand in for the\n"
    "build's release channel, and runs the updater's operations (plugin:updater|check, ...).\n";

std::string answer_line(const CommandReply& reply) {
  if (reply.ok) return R"({"ok":true,"value":)" + reply.text() + "}";
  return R"({"ok":false,"error":)" +
         nlohmann::json(reply.text())
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

// One line, `command [JSON arguments]`, run on this thread whatever thread the window would
// give it: the console answers in input order.
CommandReply run_line(tindlemarsh::commands::CommandRouter& router, std::string_view line) {
  line.remove_prefix(line.find_first_not_of(" \t"));
  const auto space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view argument_text =
      space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

  if (const auto place = router.place(name); !place) return CommandReply::failure(place.error());
  nlohmann::json arguments = nlohmann::json::object();
  if (argument_text.find_first_not_of(" \t\r") != std::string_view::npos) {
    arguments = nlohmann::json::parse(argument_text, nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) {
      return CommandReply::failure("The arguments of " + std::string(name) +
                                   " are not a JSON object.");
    }
  }
  return router.run(name, arguments);
}

}  // namespace

int main(int argc, char** argv) {
  tindlemarsh::platform::return_large_blocks_when_freed();
  tindlemarsh::state::PreparationSettings settings;
  std::string service_url;
  std::string service_key;
  std::string update_endpoint;
  std::string update_public_key;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--data-dir" && i + 1 < argc) {
      settings.data_directory = argv[++i];
    } else if (argument == "--service-url" && i + 1 < argc) {
      service_url = argv[++i];
    } else if (argument == "--service-key" && i + 1 < argc) {
      service_key = argv[++i];
    } else if (argument == "--trust-anchor" && i + 1 < argc) {
      settings.trust_anchor_file = argv[++i];
    } else if (kConsoleUpdater && argument == "--update-endpoint" && i + 1 < argc) {
      update_endpoint = argv[++i];
    } else if (kConsoleUpdater && argument == "--update-pubkey" && i + 1 < argc) {
      update_public_key = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (!service_url.empty() || !service_key.empty()) {
    settings.service = tindlemarsh::hosted::make_service_config(service_url, service_key);
  }

  // The same one-program-per-user lock as the window's, held until the process ends; refused,
  // nothing is opened.
  if (!settings.data_directory) {
    auto resolved = tindlemarsh::platform::application_data_directory();
    if (!resolved) {
      std::cerr << resolved.error() << '\n';
      return 1;
    }
    settings.data_directory = std::move(*resolved);
  }
  auto instance = tindlemarsh::platform::InstanceLock::acquire(*settings.data_directory);
  if (!instance) {
    std::cerr << instance.error().display_text() << '\n';
    return 1;
  }

  auto state = tindlemarsh::state::prepare_desktop_state(
      tindlemarsh::platform::make_system_credential_store(), settings);
  if (!state) {
    std::cerr << state.error() << '\n';
    return 1;
  }

  // The update channel shares the process's one HTTPS client, as in the window.
  std::unique_ptr<tindlemarsh::update::Updater> updater;
  if constexpr (kConsoleUpdater) {
    auto update_settings = tindlemarsh::update::built_in_updater_settings();
    if (!update_endpoint.empty()) update_settings.endpoint = update_endpoint;
    if (!update_public_key.empty()) update_settings.public_key = update_public_key;
    updater = std::make_unique<tindlemarsh::update::Updater>((*state)->enrollment.hosted.http(),
                                                             std::move(update_settings));
  }

  tindlemarsh::commands::CommandRouter router(**state, {.updater = updater.get()});
  // An installer about to replace the console asks it to close, as it asks the window: the
  // command that runs answers first, and the console ends as at the end of its input. Every
  // change is committed as its command ends, so nothing is left to flush but the answers.
  tindlemarsh::tools::ConsoleTurns turns([] {
    std::cout.flush();
    std::_Exit(0);
  });
  const auto close_requests =
      tindlemarsh::platform::CloseRequestListener::listen([&turns] { turns.request_end(); });
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!turns.take_turn([&] { std::cout << answer_line(run_line(router, line)) << std::endl; })) {
      break;
    }
  }
  return 0;
}
