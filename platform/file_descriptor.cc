/*
 * Closes owned descriptors and writes whole buffers despite partial writes.
 */
#include "platform/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace tindlemarsh::platform {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
  const int result = ::close(fd_);
  // Cleared even when closing failed, so the destructor cannot close a number that may since
  // belong to another file.
  fd_ = -1;
  return result;
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace tindlemarsh::platform
