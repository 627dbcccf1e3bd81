/*
 * Decides which thread a command belongs on and runs it, turning an exception into a failure
 * reply. Names added by the options are tried first, then the dispatcher's table. Running a
 * command repeats the placement, so a name that placement refuses is not run either.
 */
#include "commands/router.h"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "update/updater_commands.h"

namespace tindlemarsh::commands {

tl::expected<CommandThread, std::string> CommandRouter::place(std::string_view command) const {
  if (options_.updater != nullptr) {
    if (update::is_updater_command(command)) return CommandThread::Pool;
    if (options_.restart && command == update::kRestartCommand) return CommandThread::Main;
  }
  const auto* found = find_command(command);
  if (found == nullptr) return tl::unexpected(command_not_found_message(command));
  return found->thread;
}

CommandReply CommandRouter::run(std::string_view command,
                                const nlohmann::json& arguments) noexcept {
  try {
    return run_placed(command, arguments);
  } catch (...) {
    // Building the message allocates and may throw as well; an exception leaving this noexcept
    // function would end the process.
    try {
      return CommandReply::failure(ended_unexpectedly_message(command));
    } catch (...) {
      // Not even the message could be made: the page's promise still settles.
      return {};
    }
  }
}

CommandReply CommandRouter::run_placed(std::string_view command, const nlohmann::json& arguments) {
  const auto thread = place(command);
  if (!thread) return CommandReply::failure(thread.error());
  if (options_.updater != nullptr && update::is_updater_command(command)) {
    auto result = update::run_updater_command(*options_.updater, command, arguments);
    if (!result) return CommandReply::failure(std::move(result.error()));
    return CommandReply::success(result->dump());
  }
  // Returns only when the program could not be started anew.
  if (command == update::kRestartCommand) {
    return CommandReply::failure(update::run_restart_command(*options_.updater));
  }
  // No null check is needed: the names from the options were answered above, so place() found this
  // one in the table.
  return find_command(command)->handler(state_, arguments);
}

}  // namespace tindlemarsh::commands
