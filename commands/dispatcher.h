#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

using CommandHandler = CommandReply (*)(state::DesktopState& state,
                                        const nlohmann::json& arguments);

struct Command {
  std::string_view name;
  CommandThread thread;
  CommandHandler handler;
};

// The command of that exact name (case included), or nullptr.
const Command* find_command(std::string_view name);

// "Command {name} not found".
std::string command_not_found_message(std::string_view name);

// "Command {name} ended unexpectedly.": what a command that threw answers.
std::string ended_unexpectedly_message(std::string_view name);

}  // namespace tindlemarsh::commands
