#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "update/updater.h"

namespace tindlemarsh::update {

// The page's names for the updater and the restart:
//   "plugin:updater|check"                 {}                    -> null or UpdateInfo JSON
//   "plugin:updater|download"              {"version": "x.y.z"}  -> null
//   "plugin:updater|install"               {"version": "x.y.z"}  -> null
//   "plugin:updater|download_and_install"  {"version": "x.y.z"}  -> null
//   "plugin:process|restart"               {}                    -> does not return
inline constexpr std::string_view kRestartCommand = "plugin:process|restart";

bool is_updater_command(std::string_view command);

// Runs one "plugin:updater|…" command. Fails with the error's display text, as the page gets
// every failure of the shell's operations as a plain string. Blocks on the network and the
// disk: not for the window's thread.
tl::expected<nlohmann::json, std::string> run_updater_command(Updater& updater,
                                                              std::string_view command,
                                                              const nlohmann::json& arguments);

// "plugin:process|restart": starts the updater's program file anew; gives the failure's text
// when that cannot be done.
std::string run_restart_command(const Updater& updater);

}  // namespace tindlemarsh::update
