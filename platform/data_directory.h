#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// The per-user local data folder joined with the application identifier: $XDG_DATA_HOME when it
// is an absolute path, else ~/.local/share. Does not create anything.
tl::expected<std::filesystem::path, std::string> application_data_directory();

}  // namespace tindlemarsh::platform
