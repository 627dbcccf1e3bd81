/*
 * Takes the lock with flock() on a descriptor opened for this call alone, so closing that
 * descriptor gives the lock up.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindlemarsh::platform {
namespace {

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

}  // namespace

tl::expected<std::optional<FileDescriptor>, std::string> LockFile::lock(
    const std::filesystem::path& path, bool wait) {
  // Opened anew each time because flock() locks belong to the open file: two holders in one
  // process then conflict too.
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) return tl::unexpected(system_error_text(errno));
  const int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(file.get(), operation) != 0) {
    // A signal may interrupt the wait, which then simply starts again.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && !wait) return std::optional<FileDescriptor>();
    return tl::unexpected(system_error_text(errno));
  }
  return std::optional<FileDescriptor>(std::move(file));
}

}  // namespace tindlemarsh::platform
