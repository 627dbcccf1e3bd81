/*
 * Replaces a file through a temporary one using POSIX calls. The steps depend on their order:
 * write, flush, close, rename, then flush the folder. Each failure returns at once with the
 * system's text, and until the rename succeeds the target keeps its old content, though the
 * temporary file may remain.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>

namespace tindlemarsh::platform {
namespace {

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

// Sole owner of a descriptor; copying is disabled because two owners would close the same number
// twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the outcome, since a late write error can surface here.
  int close() {
    const int result = ::close(fd_);
    // Cleared whatever the outcome, so the destructor does not close a number that may by then
    // belong to another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

tl::expected<void, std::string> write_all(int fd, std::string_view content) {
  // A write may accept only part of the data: if 4 of 10 bytes are taken, the next round sends the
  // remaining 6.
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return tl::unexpected(system_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

tl::expected<void, std::string> replace_file_durably(const std::filesystem::path& target,
                                                     const std::filesystem::path& temporary,
                                                     std::string_view content) {
  // Truncation discards leftovers of an earlier failed attempt, and O_NOFOLLOW makes the open fail
  // if the temporary path is itself a symbolic link.
  FileDescriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) return tl::unexpected(system_error_text(errno));
  if (auto written = write_all(file.get(), content); !written) return written;
  // Must precede the rename, or a crash could leave the new name on data that never reached the
  // disk.
  if (::fsync(file.get()) != 0) return tl::unexpected(system_error_text(errno));
  if (file.close() != 0) return tl::unexpected(system_error_text(errno));

  // Both paths must be on the same file system, since rename cannot move a file across two.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return tl::unexpected(system_error_text(errno));
  }

  // The rename itself is durable only once the folder entry is on disk.
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return tl::unexpected(system_error_text(errno));
  // A failure from here on is reported although the target already has the new content.
  if (::fsync(directory.get()) != 0) return tl::unexpected(system_error_text(errno));
  return {};
}

}  // namespace tindlemarsh::platform
