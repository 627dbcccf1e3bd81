#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// The program file of this process, as it is named now; empty when it cannot be told.
std::filesystem::path running_program_file();

// The installed program's file, as a launcher finds it: on Linux this process's first argument,
// a bare name looked up through PATH as a desktop entry's Exec is, a path taken as it is (against
// the working folder when relative), so that it still names the installed program after its
// file was replaced while running (a package upgrade, the self-update); on Windows, which
// replaces no running program's file, the running program's file. Fails when it is not there.
tl::expected<std::filesystem::path, std::string> installed_program_file();

// Whether `program` lies in the PC's own program folder (Program Files on Windows), where an
// installer for every user of the PC puts it: such a copy is updated by whoever administers the
// PC, never by the program. Always false on Linux, where a package for every user carries no
// update channel at all.
bool installed_for_every_user(const std::filesystem::path& program);

}  // namespace tindlemarsh::platform
