#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// The desktop's autostart entry that opens the program when the worker signs in (the freedesktop
// autostart convention): a desktop entry in the per-user autostart folder.
struct AutostartEntry {
  std::filesystem::path file;     // <config folder>/autostart/<application id>.desktop
  std::filesystem::path program;  // what the entry starts
};

// The entry for the running program: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. Reads nothing else and creates nothing.
tl::expected<AutostartEntry, std::string> running_program_autostart_entry();

// The entry's text: the program's name and the program as its one command, quoted and escaped
// as desktop entries require.
std::string autostart_entry_text(const std::filesystem::path& program);

bool autostart_entry_exists(const AutostartEntry& entry);

// Writes the entry whole (creating the autostart folder when needed), or removes it; removing an
// entry that is not there succeeds. Fail with the system's error text.
tl::expected<void, std::string> write_autostart_entry(const AutostartEntry& entry);
tl::expected<void, std::string> remove_autostart_entry(const AutostartEntry& entry);

}  // namespace tindlemarsh::platform
