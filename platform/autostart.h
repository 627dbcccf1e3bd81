#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// Opening the program when the worker signs in, through this user's sign-in entry: on Linux a
// desktop entry in the per-user autostart folder (the freedesktop autostart convention), found
// through $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; on Windows the value
// "Tindlemarsh Desktop" under the per-user Run key. The entry names the installed program by its
// full path (installed_program_file()). Failures carry the system's text, or one of this file's.

// The command that starts `program`, as the entry holds it: the Exec value on Linux, the Run
// value on Windows, the path quoted and escaped as each requires. Fails when the path cannot be
// written into an entry (not UTF-8 on Linux; a quotation mark on Windows).
tl::expected<std::string, std::string> autostart_command(const std::filesystem::path& program);

// The program this user's entry starts; absent when there is no entry, empty when the entry's
// command cannot be read.
tl::expected<std::optional<std::filesystem::path>, std::string> autostart_program();

// Writes the entry for `program` whole, or removes it; removing an absent entry succeeds.
tl::expected<void, std::string> enable_autostart(const std::filesystem::path& program);
tl::expected<void, std::string> disable_autostart();

// Whether signing in opens the program: an entry exists and the file it names is there.
tl::expected<bool, std::string> autostart_enabled();

// At start: an entry that names a file which is gone (the program was moved, or the entry was
// written from a file an update replaced) is written anew for `program`. No entry, or one that
// names an existing file, is left as it is.
tl::expected<void, std::string> renew_autostart(const std::filesystem::path& program);

}  // namespace tindlemarsh::platform
