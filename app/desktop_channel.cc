/*
 * Routes a command name from the page to the updater, the restart or the dispatcher's table, tried
 * in that order. One method names the place where the command runs, the other runs it and turns
 * the outcome into a success flag and a text. Both look the name up for themselves, so a new kind
 * of command must be added to each.
 */
#include "app/desktop_channel.h"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "update/updater_commands.h"

namespace tindlemarsh::app {

tl::expected<platform::CommandPlace, std::string> DesktopChannel::place(
    std::string_view command) const {
  if (update::is_updater_command(command)) return platform::CommandPlace::Pool;
  if (command == update::kRestartCommand) return platform::CommandPlace::Main;
  const auto* found = commands::find_command(command);
  if (found == nullptr) return tl::unexpected(commands::command_not_found_message(command));
  return found->thread == commands::CommandThread::Main ? platform::CommandPlace::Main
                                                        : platform::CommandPlace::Pool;
}

platform::CommandAnswer DesktopChannel::run(std::string_view command,
                                            const nlohmann::json& arguments) {
  if (update::is_updater_command(command)) {
    auto result = update::run_updater_command(updater_, command, arguments);
    // The body is the plain error text on failure, but serialized JSON on success.
    if (!result) return {false, std::move(result.error())};
    return {true, result->dump()};
  }
  // Returns only when the program could not be started anew.
  if (command == update::kRestartCommand) return {false, update::run_restart_command(updater_)};
  const auto* found = commands::find_command(command);
  if (found == nullptr) return {false, commands::command_not_found_message(command)};
  auto reply = commands::run_command(*found, state_, arguments);
  return {reply.ok, std::move(reply.body)};
}

}  // namespace tindlemarsh::app
