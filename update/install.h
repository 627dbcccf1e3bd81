#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "update/update_error.h"

namespace tindlemarsh::update {

// Replaces the program file `executable` with `content` so that a crash or power loss leaves
// the old or the new program, never a mix: the new file is written beside the old one with the
// old one's permission bits, flushed, renamed over it, and the folder is flushed. When the
// folder is not writable, or another user could write it too (its group, anyone, or an owner
// other than this user or root), nothing is written; on any failure the old file stays as it was.
UpdateResult<void> replace_executable(const std::filesystem::path& executable,
                                      std::string_view content);

// The program file of this process, as it is named now; empty when it cannot be told.
std::filesystem::path running_executable();

// Replaces this process with a fresh run of `executable`, given the arguments this process was
// started with. Returns only when that fails.
UpdateError restart_program(const std::filesystem::path& executable);

}  // namespace tindlemarsh::update
