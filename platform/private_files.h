#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// From now on, every file and folder this process creates is its owner's alone (umask 077).
// Process-wide: call it early in start-up, before any thread creates files.
void keep_new_files_private();

// Creates a folder that is its owner's alone, with any missing parents; an existing folder is
// left as it is. Fails with the system's error text.
tl::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

// Takes away the access of group and other users from an existing folder (followed when it is a
// symbolic link: its user may have moved it elsewhere). Fails with the system's error text.
tl::expected<void, std::string> make_folder_private(const std::filesystem::path& folder);

// The same for a file in such a folder; a missing file, or a symbolic link in its place, is
// left as it is.
tl::expected<void, std::string> make_file_private(const std::filesystem::path& file);

}  // namespace tindlemarsh::platform
