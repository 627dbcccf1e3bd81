/*
 * Decides from the arguments after the program name whether the window opens or a text and an exit
 * status are given instead. The decision is a plain function from arguments to answer, and the
 * wrapper that takes argv does the printing.
 */
#include "app/command_line.h"

#include <iostream>
#include <vector>

#include "platform/app_version.h"
#include "platform/identity.h"

namespace tindlemarsh::app {
namespace {

std::string usage() {
  const std::string program(platform::kPackageName);
  return "Usage: " + program + " [--version | --help]\n" + "\n" + "Opens the " +
         std::string(platform::kProductName) +
         " window: a time clock that records only what you tell it.\n" + "\n" +
         "  --version   print the version and exit\n" + "  -h, --help  print this help and exit\n";
}

CommandLineAnswer refused(const std::string& reason) {
  return {2, "", std::string(platform::kPackageName) + ": " + reason + "\n" + usage()};
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string_view first = arguments.front();
  const bool version = first == "--version";
  const bool help = first == "--help" || first == "-h";
  if (!version && !help) {
    // The match above is exact, so "--version=2" and a lone "-" end up here as unknown options,
    // while "today" is refused below as an argument.
    if (first.starts_with("-")) return refused("unknown option '" + std::string(first) + "'");
    return refused("unexpected argument '" + std::string(first) + "'");
  }
  if (arguments.size() > 1) return refused(std::string(first) + " takes no other arguments");
  if (help) return CommandLineAnswer{0, usage(), ""};
  return CommandLineAnswer{
      0, std::string(platform::kProductName) + " " + std::string(platform::app_version()) + "\n",
      ""};
}

std::optional<int> handle_command_line(int argc, const char* const* argv) {
  // With argc 0 there is no program name to skip: the range is empty and the window opens. With
  // argc 2 it holds argv[1] alone. The views point into argv, which must stay alive during the
  // call.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto answer = answer_command_line(arguments);
  if (!answer) return std::nullopt;
  std::cout << answer->out << std::flush;
  std::cerr << answer->err << std::flush;
  return answer->exit_code;
}

}  // namespace tindlemarsh::app
