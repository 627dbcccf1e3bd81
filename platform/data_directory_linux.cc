#include "platform/data_directory.h"

#include <sys/stat.h>
#include <unistd.h>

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
  // Only the user's own folder: in one that others own or may write (a shared /tmp-like folder,
  // or another user's after a plain su), their files would decide whether the program starts.
  struct stat folder {};
  if (::stat(runtime, &folder) != 0 || !S_ISDIR(folder.st_mode)) return std::nullopt;
  if (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(runtime);
}

}  // namespace tindlemarsh::platform
