#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindlemarsh::platform {
namespace {

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

// The locked file, std::nullopt when `wait` is false and another holder has it.
tl::expected<std::optional<FileDescriptor>, std::string> lock(const std::filesystem::path& path,
                                                              bool wait) {
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) return tl::unexpected(system_error_text(errno));
  const int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(file.get(), operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && !wait) return std::optional<FileDescriptor>();
    return tl::unexpected(system_error_text(errno));
  }
  return std::optional<FileDescriptor>(std::move(file));
}

}  // namespace

tl::expected<LockFile, std::string> LockFile::acquire(const std::filesystem::path& path) {
  auto locked = lock(path, true);
  if (!locked) return tl::unexpected(locked.error());
  return LockFile(std::move(**locked));
}

tl::expected<std::optional<LockFile>, std::string> LockFile::try_acquire(
    const std::filesystem::path& path) {
  auto locked = lock(path, false);
  if (!locked) return tl::unexpected(locked.error());
  if (!*locked) return std::optional<LockFile>();
  return std::optional<LockFile>(LockFile(std::move(**locked)));
}

}  // namespace tindlemarsh::platform
