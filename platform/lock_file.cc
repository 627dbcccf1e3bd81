/*
 * Both public ways to take the lock go through lock(), which each system implements for itself,
 * and wrap the descriptor it returns in a LockFile.
 */
#include "platform/lock_file.h"

#include <utility>

namespace tindlemarsh::platform {

tl::expected<LockFile, std::string> LockFile::acquire(const std::filesystem::path& path) {
  auto locked = lock(path, true);
  if (!locked) return tl::unexpected(locked.error());
  // When told to wait, lock() gives an error or a file, so the inner optional needs no check.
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
