#pragma once

#include <filesystem>

namespace tindlemarsh::platform {

// The program file of this process, as it is named now; empty when it cannot be told.
std::filesystem::path running_program_file();

}  // namespace tindlemarsh::platform
