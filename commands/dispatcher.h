#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/desktop_state.h"
#include "commands/command_reply.h"

namespace tindlemarsh::commands {

// Where the shell runs a command: the window's thread, or the task pool for the commands that
// wait on the hosted service.
enum class CommandThread { Main, TaskPool };

using CommandHandler = CommandReply (*)(app::DesktopState& state, const nlohmann::json& arguments);

struct Command {
  std::string_view name;
  CommandThread thread;
  CommandHandler handler;
};

// The command of that exact name (case included), or nullptr.
const Command* find_command(std::string_view name);

// "Command {name} not found".
std::string command_not_found_message(std::string_view name);

// Runs the command. A failing command never ends the program: an exception becomes a failure
// reply (and, when it escaped while the queue lock was held, poisons the lock).
CommandReply run_command(const Command& command, app::DesktopState& state,
                         const nlohmann::json& arguments);

}  // namespace tindlemarsh::commands
