#pragma once

#include <filesystem>
#include <optional>

namespace tindlemarsh::app {

// The folder a save dialog opens in: the worker's documents folder when the system names one that
// is there, else the home folder. Never the program's working folder, which the worker did not
// choose and may not be able to write.
std::filesystem::path save_dialog_folder(const std::optional<std::filesystem::path>& documents,
                                         const std::filesystem::path& home);

}  // namespace tindlemarsh::app
