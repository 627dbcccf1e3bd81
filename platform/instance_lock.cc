#include "platform/instance_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

// The data folder and its parents; the folder itself the owner's alone.
std::error_code create_data_directory(const std::filesystem::path& directory) {
  std::error_code error;
  if (directory.has_parent_path()) {
    std::filesystem::create_directories(directory.parent_path(), error);
  }
  if (error) return error;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

// Takes the lock at `path` without waiting.
tl::expected<LockFile, InstanceLockError> try_lock(const std::filesystem::path& path) {
  auto locked = LockFile::try_acquire(path);
  if (!locked) return tl::unexpected(InstanceLockError::unavailable(locked.error()));
  if (!*locked) return tl::unexpected(InstanceLockError::already_running());
  return std::move(**locked);
}

}  // namespace

std::string InstanceLockError::display_text() const {
  switch (kind_) {
    case Kind::AlreadyRunning:
      return std::string(kAlreadyRunningMessage);
    case Kind::DataFolder:
      return detail_;
    case Kind::Unavailable:
      return "The program's instance lock could not be taken: " + detail_;
  }
  return {};
}

std::optional<std::filesystem::path> InstanceLock::session_file() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  struct stat found {};
  if (::stat(runtime, &found) != 0 || !S_ISDIR(found.st_mode)) return std::nullopt;
  return std::filesystem::path(runtime) / (std::string(kApplicationId) + ".instance.lock");
}

std::filesystem::path InstanceLock::data_folder_file(const std::filesystem::path& data_directory) {
  return data_directory / "instance.lock";
}

tl::expected<InstanceLock, InstanceLockError> InstanceLock::acquire(
    const std::filesystem::path& data_directory) {
  std::optional<LockFile> session;
  if (const auto path = session_file()) {
    auto locked = try_lock(*path);
    if (!locked) return tl::unexpected(locked.error());
    session.emplace(std::move(*locked));
  }
  if (const auto error = create_data_directory(data_directory)) {
    return tl::unexpected(InstanceLockError::data_folder(error.message()));
  }
  auto data_folder = try_lock(data_folder_file(data_directory));
  if (!data_folder) return tl::unexpected(data_folder.error());
  return InstanceLock(std::move(session), std::move(*data_folder));
}

}  // namespace tindlemarsh::platform
