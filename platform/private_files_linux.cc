/*
 * Narrows access through mode bits: a umask for what is still to be created, fchmod() for what
 * exists. make_folder_private() and make_file_private() open their target first and share
 * remove_others_access(), which leaves the owner's bits as they are.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/file_descriptor.h"

namespace tindlemarsh::platform {
namespace {

// Octal 077: as a umask, the bits withheld from new files; as a mask, the bits to clear.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

// Changes the mode through the open file, so it is the very file that was checked.
tl::expected<void, std::string> remove_others_access(const FileDescriptor& file) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return tl::unexpected(system_error_text(errno));
  if ((status.st_mode & kOthersAccess) == 0) return {};
  // 07777 drops the file type from st_mode: 0100644 becomes 0644, and then 0600.
  if (::fchmod(file.get(), status.st_mode & 07777 & ~kOthersAccess) != 0) {
    return tl::unexpected(system_error_text(errno));
  }
  return {};
}

}  // namespace

void keep_new_files_private() { ::umask(kOthersAccess); }

tl::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // Parents get what the umask allows, so they are private only after keep_new_files_private().
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return tl::unexpected(error.message());
  // The mode is given at creation, so the folder is at no moment open to others.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  return {};
}

tl::expected<void, std::string> make_folder_private(const std::filesystem::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return tl::unexpected(system_error_text(errno));
  return remove_others_access(directory);
}

tl::expected<void, std::string> make_file_private(const std::filesystem::path& file) {
  // Non-blocking, so that a pipe planted under the name cannot stall start-up.
  FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (opened.get() < 0) {
    // ELOOP is how O_NOFOLLOW reports a symbolic link.
    if (errno == ENOENT || errno == ELOOP) return {};
    return tl::unexpected(system_error_text(errno));
  }
  return remove_others_access(opened);
}

}  // namespace tindlemarsh::platform
