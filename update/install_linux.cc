#include "update/install.h"

#include "platform/atomic_file.h"
#include "platform/file_descriptor.h"
#include "platform/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tindlemarsh::update {
namespace {

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

UpdateError failure_for(int error) {
  return UpdateError(is_permission_error(error) ? UpdateError::Kind::InstallFolderNotWritable
                                                : UpdateError::Kind::InstallFailed);
}

// Whether a user other than this one (or root) could write the folder: its owner, its group or
// anyone. Such a user could put a program of their own in place of the release between its
// installation and the restart that runs it.
bool others_can_write(const struct stat& folder) {
  const bool owned_by_us_or_root = folder.st_uid == ::geteuid() || folder.st_uid == 0;
  return !owned_by_us_or_root || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The temporary file is removed unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// Copies the rest of `from` to `to`: 0 on success, -1 when reading failed, else the errno value
// of the failed write.
int copy_content(int from, int to) {
  std::vector<char> piece(std::size_t{1} << 16);
  while (true) {
    const ssize_t count = ::read(from, piece.data(), piece.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) return 0;
    if (const int error = platform::write_all(
            to, std::string_view(piece.data(), static_cast<std::size_t>(count)));
        error != 0) {
      return error;
    }
  }
}

}  // namespace

std::filesystem::path release_download_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache != nullptr && std::filesystem::path(cache).is_absolute()) {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
  }
  return base / platform::kApplicationId / "updates";
}

UpdateResult<void> replace_executable(const std::filesystem::path& executable,
                                      const std::filesystem::path& release) {
  struct stat old_file {};
  if (executable.empty() || ::stat(executable.c_str(), &old_file) != 0 ||
      !S_ISREG(old_file.st_mode)) {
    return update_error(UpdateError::Kind::InstallFailed);
  }
  const std::filesystem::path folder =
      executable.has_parent_path() ? executable.parent_path() : std::filesystem::path(".");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return tl::unexpected(failure_for(errno));
  struct stat folder_status {};
  if (::stat(folder.c_str(), &folder_status) != 0 || others_can_write(folder_status)) {
    return update_error(UpdateError::Kind::InstallFailed);
  }

  platform::FileDescriptor source(::open(release.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return update_error(UpdateError::Kind::InstallFailed);
  std::string name = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  platform::FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0) return tl::unexpected(failure_for(errno));
  TemporaryFile temporary(name);

  if (const int error = copy_content(source.get(), file.get()); error != 0) {
    return error < 0 ? update_error(UpdateError::Kind::InstallFailed)
                     : tl::unexpected(failure_for(error));
  }
  // The new program runs as the old one did: same permission bits and, where we may, owner.
  if (::fchmod(file.get(), old_file.st_mode & 0777) != 0) return tl::unexpected(failure_for(errno));
  if (::geteuid() == 0 && ::fchown(file.get(), old_file.st_uid, old_file.st_gid) != 0) {
    return tl::unexpected(failure_for(errno));
  }
  if (::fsync(file.get()) != 0 || file.close() != 0) return tl::unexpected(failure_for(errno));

  if (std::rename(temporary.path().c_str(), executable.c_str()) != 0) {
    return tl::unexpected(failure_for(errno));
  }
  temporary.release();

  if (platform::sync_parent_folder(executable) != 0) {
    return update_error(UpdateError::Kind::InstallFailed);
  }
  return {};
}

UpdateResult<void> install_release(const std::filesystem::path& executable,
                                   const std::filesystem::path& release) {
  return replace_executable(executable, release);
}

UpdateError restart_program(const std::filesystem::path& executable) {
  // The arguments as the process got them, NUL-separated.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (std::size_t at = 0; at < line.size();) {
    const auto end = line.find('\0', at);
    arguments.push_back(line.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (arguments.empty()) arguments.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The fresh run starts with no descriptor of this one but the standard three. Marking them
  // close-on-exec, rather than closing them, leaves this run intact if the exec fails.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // By path, not /proc/self/exe: that names the replaced file, still the old program.
  ::execv(executable.c_str(), argv.data());
  return UpdateError(UpdateError::Kind::RestartFailed);
}

}  // namespace tindlemarsh::update
