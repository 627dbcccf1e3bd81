#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "commands/command_reply.h"
#include "state/desktop_state.h"
#include "update/updater.h"

namespace tindlemarsh::commands {

// What a front end offers beyond the dispatcher's commands.
struct RouterOptions {
  // The updater's operations, on the pool (they wait on the network and the disk); none
  // without an updater.
  update::Updater* updater = nullptr;
  // The process restart that ends an update, on the window's thread; needs the updater.
  bool restart = false;
};

// Every command a front end answers, by exact name: the dispatcher's, and those its options
// add; no other name is callable, the process's exit included. Both the window's channel and the
// command console route through it. Holds the state and the updater by reference; both must
// outlive it.
class CommandRouter final : public shell::CommandChannel {
 public:
  CommandRouter(state::DesktopState& state, RouterOptions options)
      : state_(state), options_(options) {}
  CommandRouter(const CommandRouter&) = delete;
  CommandRouter& operator=(const CommandRouter&) = delete;

  tl::expected<CommandThread, std::string> place(std::string_view command) const override;
  // A command that throws answers "Command {name} ended unexpectedly." (and, when it escaped
  // while the queue lock was held, leaves the lock poisoned).
  CommandReply run(std::string_view command, const nlohmann::json& arguments) noexcept override;

 private:
  CommandReply run_placed(std::string_view command, const nlohmann::json& arguments);

  state::DesktopState& state_;
  RouterOptions options_;
};

}  // namespace tindlemarsh::commands
