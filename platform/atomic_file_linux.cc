/*
 * Writes new content beside the target and renames it into place, with the folder flush available
 * as a separate step. Errors travel as errno values and become text only in replace_file_durably.
 */
#include "platform/atomic_file.h"

#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tindlemarsh::platform {
namespace {

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

}  // namespace

tl::expected<void, std::string> replace_file_durably(const std::filesystem::path& target,
                                                     const std::filesystem::path& temporary,
                                                     std::string_view content) {
  FileDescriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) return tl::unexpected(system_error_text(errno));
  // The error comes from the returned value, not from errno, which later calls could change.
  if (const int error = write_all(file.get(), content); error != 0) {
    return tl::unexpected(system_error_text(error));
  }
  if (::fsync(file.get()) != 0) return tl::unexpected(system_error_text(errno));
  // Closed explicitly because the destructor could not report a failure, and the rename must not
  // follow one.
  if (file.close() != 0) return tl::unexpected(system_error_text(errno));

  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return tl::unexpected(system_error_text(errno));
  }

  // The target is already replaced here, so an error means that the rename may not survive a power
  // loss, not that the old file remains.
  if (const int error = sync_parent_folder(target); error != 0) {
    return tl::unexpected(system_error_text(error));
  }
  return {};
}

int sync_parent_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // A bare name such as "a.txt" has no parent path, so the current folder is opened.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // errno is copied into the return value before the destructor closes the folder, so that close
  // cannot overwrite it.
  if (directory.get() < 0 || ::fsync(directory.get()) != 0) return errno;
  return 0;
}

}  // namespace tindlemarsh::platform
