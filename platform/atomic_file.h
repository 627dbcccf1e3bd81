#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// Writes the content to `temporary` (created or truncated, owner-only), flushes it to disk,
// renames it onto `target` and flushes the folder, so that a crash or power loss leaves either
// the old or the new file, never a partial one. Returns the system's error text on failure.
tl::expected<void, std::string> replace_file_durably(const std::filesystem::path& target,
                                                     const std::filesystem::path& temporary,
                                                     std::string_view content);

// Flushes the folder entry of `file` to disk: a rename into that folder is durable only then.
// 0 on success, else the errno value.
int sync_parent_folder(const std::filesystem::path& file);

}  // namespace tindlemarsh::platform
