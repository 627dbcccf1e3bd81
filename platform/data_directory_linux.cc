#include "platform/data_directory.h"

#include <cstdlib>
#include <system_error>

#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

}  // namespace

tl::expected<std::filesystem::path, std::string> application_data_directory() {
  // The XDG rules ignore relative values.
  std::filesystem::path base = environment_path("XDG_DATA_HOME");
  if (base.empty() || !base.is_absolute()) {
    const std::filesystem::path home = environment_path("HOME");
    if (home.empty() || !home.is_absolute()) {
      return tl::unexpected(std::string("The per-user data folder could not be found."));
    }
    base = home / ".local" / "share";
  }
  return base / std::string(kApplicationId);
}

std::optional<std::filesystem::path> session_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(runtime, error)) return std::nullopt;
  return std::filesystem::path(runtime);
}

}  // namespace tindlemarsh::platform
