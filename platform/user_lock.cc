#include "platform/user_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

int open_lock_file(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return -1;
  const auto path = std::filesystem::path(runtime) /
                    (std::string(kApplicationId) + "." + std::string(name) + ".lock");
  // Never through a link another user could have planted.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

UserLock::UserLock(std::string_view name) : file_(open_lock_file(name)) {}

}  // namespace tindlemarsh::platform
