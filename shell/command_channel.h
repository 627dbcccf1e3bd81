#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "support/pieced_text.h"

namespace tindlemarsh::shell {

// Where a command runs: on the window's thread, one at a time in arrival order, or on the task
// pool beside it, for the commands that wait on the network or the disk.
enum class CommandThread { Main, Pool };

// A command's answer: on success the compact JSON result, on failure the plain message that the
// worker sees, with no prefix, code or wrapping. A long answer comes in pieces, shared with the
// queue where it repeats what the queue holds.
struct CommandReply {
  bool ok = false;
  support::PiecedText body;

  // The whole answer in one string.
  std::string text() const { return body.joined(); }

  static CommandReply success(support::PiecedText json) { return {true, std::move(json)}; }
  static CommandReply failure(std::string message) { return {false, std::move(message)}; }
  // An error value of any layer: its fixed display text.
  template <typename Error>
  requires requires(const Error& error) {
    { error.display_text() } -> std::convertible_to<std::string>;
  }
  static CommandReply failure(const Error& error) {
    return failure(std::string(error.display_text()));
  }
};

// The native side of the page's command channel.
class CommandChannel {
 public:
  virtual ~CommandChannel() = default;

  // Where the command of exactly that name runs, or the text that refuses an unknown name.
  virtual tl::expected<CommandThread, std::string> place(std::string_view command) const = 0;

  // Runs a command that place() knows, on the thread it names; `arguments` is a JSON object.
  // Pool commands may run several at once, beside the window's. Never throws: whatever a
  // command does, the page's promise settles.
  virtual CommandReply run(std::string_view command, const nlohmann::json& arguments) noexcept = 0;
};

}  // namespace tindlemarsh::shell
