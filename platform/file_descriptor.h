#pragma once

#include <string_view>
#include <utility>

namespace tindlemarsh::platform {

// Owns an open file descriptor and closes it when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Closes now and reports the outcome, since a late write error can surface here.
  int close();

 private:
  int fd_;
};

// Writes all of `content`, retrying after interruptions; 0 on success, else the errno value.
int write_all(int fd, std::string_view content);

}  // namespace tindlemarsh::platform
