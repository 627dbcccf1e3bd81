#pragma once

#include <filesystem>

namespace tindlemarsh::platform {

// The program file of this process, as it is named now; empty when it cannot be told.
std::filesystem::path running_program_file();

// Whether `program` lies in the PC's own program folder (Program Files on Windows), where an
// installer for every user of the PC puts it: such a copy is updated by whoever administers the
// PC, never by the program. Always false on Linux, where a package for every user carries no
// update channel at all.
bool installed_for_every_user(const std::filesystem::path& program);

}  // namespace tindlemarsh::platform
