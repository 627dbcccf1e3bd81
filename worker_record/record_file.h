#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tindlemarsh::worker_record {

// Writes `content` to `target` whole or not at all: into a fresh owner-only file beside it,
// flushed to disk, then renamed over the target. When any step fails the temporary file is
// removed and an existing target keeps its old content. Fails with the system's error text.
tl::expected<void, std::string> write_file_whole(const std::filesystem::path& target,
                                                 std::string_view content);

}  // namespace tindlemarsh::worker_record
