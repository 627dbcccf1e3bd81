#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// The per-user local data folder joined with the application identifier: $XDG_DATA_HOME when it
// is an absolute path, else ~/.local/share. Does not create anything.
tl::expected<std::filesystem::path, std::string> application_data_directory();

// The desktop session's runtime folder ($XDG_RUNTIME_DIR, an existing absolute folder of the
// user's own that no one else may write), shared by every copy of the program in the session
// whatever data folder it uses; none on Windows.
std::optional<std::filesystem::path> session_runtime_folder();

}  // namespace tindlemarsh::platform
