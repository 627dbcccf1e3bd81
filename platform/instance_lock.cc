#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

std::string lock_file_name() { return std::string(kApplicationId) + ".instance.lock"; }

// The session's runtime folder, when the session names one that exists.
std::filesystem::path runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  struct stat found {};
  if (::stat(runtime, &found) != 0 || !S_ISDIR(found.st_mode)) return {};
  return runtime;
}

// The data folder and its parents; the folder itself private to the user.
std::error_code create_data_directory(const std::filesystem::path& directory) {
  std::error_code error;
  if (directory.has_parent_path())
    std::filesystem::create_directories(directory.parent_path(), error);
  if (error) return error;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

}  // namespace

std::string InstanceLockError::display_text() const {
  switch (kind_) {
    case Kind::AlreadyRunning:
      return std::string(kAlreadyRunningMessage);
    case Kind::Unavailable:
      return "The program's instance lock could not be taken: " + detail_;
  }
  return {};
}

std::filesystem::path InstanceLock::file_path(const std::filesystem::path& data_directory) {
  const auto runtime = runtime_folder();
  return (runtime.empty() ? data_directory : runtime) / lock_file_name();
}

tl::expected<InstanceLock, InstanceLockError> InstanceLock::acquire(
    const std::filesystem::path& data_directory) {
  const auto runtime = runtime_folder();
  if (runtime.empty()) {
    if (const auto error = create_data_directory(data_directory)) {
      return tl::unexpected(InstanceLockError::unavailable(error.message()));
    }
  }
  const auto path = (runtime.empty() ? data_directory : runtime) / lock_file_name();
  // Never through a link: whatever it pointed at would be created or locked instead.
  auto file = std::make_unique<FileDescriptor>(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (file->get() < 0) return tl::unexpected(InstanceLockError::unavailable(std::strerror(errno)));
  struct stat found {};
  if (::fstat(file->get(), &found) != 0 || !S_ISREG(found.st_mode)) {
    return tl::unexpected(InstanceLockError::unavailable("the lock file is not a regular file"));
  }
  if ((found.st_mode & 07777) != 0600 && ::fchmod(file->get(), 0600) != 0) {
    return tl::unexpected(InstanceLockError::unavailable(std::strerror(errno)));
  }

  int locked;
  do {
    locked = ::flock(file->get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return tl::unexpected(InstanceLockError::already_running());
    return tl::unexpected(InstanceLockError::unavailable(std::strerror(errno)));
  }
  return InstanceLock(std::move(file));
}

}  // namespace tindlemarsh::platform
