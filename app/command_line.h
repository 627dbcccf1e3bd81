#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindlemarsh::app {

// What the program prints and returns when its arguments ask for something other than the
// window. The window takes no arguments; `--version` and `--help` answer alone, anything else
// is refused with the usage.
struct CommandLineAnswer {
  int exit_code = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The answer to the arguments after the program name, or none when the window should open.
// Touches nothing: no display, keyring or data folder.
std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments);

// For main: answers argv, prints the answer and returns its exit status, or none when the
// window should open.
std::optional<int> handle_command_line(int argc, const char* const* argv);

}  // namespace tindlemarsh::app
