#include "platform/program_file.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace tindlemarsh::platform {

std::filesystem::path running_program_file() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    // Cut short: try again with room for the longest path the system allows.
    if (path.size() >= 32768) return {};
    path.resize(32768);
  }
}

tl::expected<std::filesystem::path, std::string> installed_program_file() {
  auto program = running_program_file();
  if (program.empty()) {
    return tl::unexpected(std::string("The program's installed file could not be found."));
  }
  return program;
}

}  // namespace tindlemarsh::platform
