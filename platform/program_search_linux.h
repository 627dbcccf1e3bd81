#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tindlemarsh::platform {

// How a launcher finds the program `name`: a name with a "/" is that path (against
// `working_folder` when relative); a bare name is the first executable file of that name in the
// folders of `search_path` (PATH's form; an empty folder is the working folder). Absent when
// there is no such executable file.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::filesystem::path& working_folder,
                                                  std::string_view search_path);

}  // namespace tindlemarsh::platform
