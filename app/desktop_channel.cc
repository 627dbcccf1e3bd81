#include "app/desktop_channel.h"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"

namespace tindlemarsh::app {

tl::expected<platform::CommandPlace, std::string> DesktopChannel::place(
    std::string_view command) const {
  const auto* found = commands::find_command(command);
  if (found == nullptr) return tl::unexpected(commands::command_not_found_message(command));
  return found->thread == commands::CommandThread::Main ? platform::CommandPlace::Main
                                                        : platform::CommandPlace::Pool;
}

platform::CommandAnswer DesktopChannel::run(std::string_view command,
                                            const nlohmann::json& arguments) {
  const auto* found = commands::find_command(command);
  if (found == nullptr) return {false, commands::command_not_found_message(command)};
  auto reply = commands::run_command(*found, state_, arguments);
  return {reply.ok, std::move(reply.body)};
}

}  // namespace tindlemarsh::app
