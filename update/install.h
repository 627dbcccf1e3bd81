#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "update/update_error.h"

namespace tindlemarsh::update {

// Where a release is written while it downloads and kept once verified: the user's cache folder
// for this program on Linux, the user's temporary folder on Windows. Not created here.
std::filesystem::path release_download_folder();

// Installs the verified release in the file `release` over the program file `executable`. On Linux
// it replaces the file (replace_executable) and returns; the page then asks for a restart. On
// Windows it runs the release's installer and, once the installer has said it can install, ends
// this program at once with exit code 0 (the installer replaces it and starts it again), so it
// returns only on failure, with nothing changed.
UpdateResult<void> install_release(const std::filesystem::path& executable,
                                   const std::filesystem::path& release);

// Linux: replaces the program file `executable` with a copy of the file `release` so that a crash
// or power loss leaves the old or the new program, never a mix: the new file is written beside the
// old one with the old one's permission bits, flushed, renamed over it, and the folder is flushed.
// When the folder is not writable, or another user could write it too (its group, anyone, or an
// owner other than this user or root), nothing is written; on any failure the old file stays as it
// was.
UpdateResult<void> replace_executable(const std::filesystem::path& executable,
                                      const std::filesystem::path& release);

// Replaces this process with a fresh run of `executable`, given the arguments this process was
// started with. Returns only when that fails. On Windows the installer starts the program again
// and the program has already ended, so this only reports that it cannot restart.
UpdateError restart_program(const std::filesystem::path& executable);

}  // namespace tindlemarsh::update
