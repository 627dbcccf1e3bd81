#include "platform/program_file.h"

namespace tindlemarsh::platform {

std::filesystem::path running_program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !std::filesystem::is_regular_file(path, error)) return {};
  return path;
}

bool installed_for_every_user(const std::filesystem::path&) { return false; }

}  // namespace tindlemarsh::platform
