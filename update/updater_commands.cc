/*
 * Maps the page's command strings to calls on an Updater and turns each outcome into JSON or a
 * plain error text. A command is first resolved to an operation; a check then runs at once, while
 * the other operations first need a version string from the arguments. No state is kept here
 * between calls: the updater itself compares that version with its latest check and refuses a step
 * taken out of order.
 */
#include "update/updater_commands.h"

#include <optional>

#include "update/install.h"

namespace tindlemarsh::update {
namespace {

constexpr std::string_view kUpdaterPrefix = "plugin:updater|";

enum class Operation { Check, Download, Install, DownloadAndInstall };

// The part after the prefix must match exactly, so the bare prefix or "plugin:updater|Check" gives
// none.
std::optional<Operation> operation_of(std::string_view command) {
  if (!command.starts_with(kUpdaterPrefix)) return std::nullopt;
  const auto name = command.substr(kUpdaterPrefix.size());
  if (name == "check") return Operation::Check;
  if (name == "download") return Operation::Download;
  if (name == "install") return Operation::Install;
  if (name == "download_and_install") return Operation::DownloadAndInstall;
  return std::nullopt;
}

tl::expected<nlohmann::json, std::string> done(const UpdateResult<void>& result) {
  if (!result) return tl::unexpected(result.error().display_text());
  return nlohmann::json(nullptr);
}

}  // namespace

bool is_updater_command(std::string_view command) { return operation_of(command).has_value(); }

tl::expected<nlohmann::json, std::string> run_updater_command(Updater& updater,
                                                              std::string_view command,
                                                              const nlohmann::json& arguments) {
  const auto operation = operation_of(command);
  if (!operation) return tl::unexpected("Command " + std::string(command) + " not found");
  if (*operation == Operation::Check) {
    const auto found = updater.check();
    if (!found) return tl::unexpected(found.error().display_text());
    // The outer result tells whether the check worked, the inner optional whether it found a
    // release: being up to date is a success with null.
    return *found ? to_json(**found) : nlohmann::json(nullptr);
  }

  // A release is named by the version the check showed; anything else names no release.
  const auto no_release = UpdateError(UpdateError::Kind::NoReleaseChecked).display_text();
  if (!arguments.is_object()) return tl::unexpected(no_release);
  const auto version = arguments.find("version");
  if (version == arguments.end() || !version->is_string()) return tl::unexpected(no_release);
  // get_ref throws on a value of another type, which the is_string test above rules out.
  const auto& name = version->get_ref<const std::string&>();
  switch (*operation) {
    case Operation::Download:
      return done(updater.download(name));
    case Operation::Install:
      return done(updater.install(name));
    // Check has already returned, so only DownloadAndInstall comes here.
    default:
      return done(updater.download_and_install(name));
  }
}

std::string run_restart_command(const Updater& updater) {
  return restart_program(updater.executable()).display_text();
}

}  // namespace tindlemarsh::update
