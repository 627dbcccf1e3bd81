/*
 * Takes the session's lock file first, when there is a runtime folder, and then the one in the
 * data folder, waiting for neither. Success hands both to one InstanceLock; a failure at any step
 * returns an error whose kind decides the displayed text. A session lock taken before a later step
 * fails is still a local value, so it ends with the call.
 */
#include "platform/instance_lock.h"

#include <system_error>

#include "platform/data_directory.h"
#include "platform/identity.h"
#include "platform/private_files.h"

namespace tindlemarsh::platform {
namespace {

// Takes the lock at `path` without waiting.
tl::expected<LockFile, InstanceLockError> try_lock(const std::filesystem::path& path) {
  // The outer result tells whether the file could be tried at all, the inner one whether the lock
  // was free.
  auto locked = LockFile::try_acquire(path);
  if (!locked) return tl::unexpected(InstanceLockError::unavailable(locked.error()));
  if (!*locked) return tl::unexpected(InstanceLockError::already_running());
  return std::move(**locked);
}

}  // namespace

std::string InstanceLockError::display_text() const {
  switch (kind_) {
    case Kind::AlreadyRunning:
      return std::string(kAlreadyRunningMessage);
    case Kind::DataFolder:
      return detail_;
    case Kind::Unavailable:
      return "The program's instance lock could not be taken: " + detail_;
  }
  return {};
}

std::optional<std::filesystem::path> InstanceLock::session_file() {
  // Only a desktop session on Linux has one; elsewhere the data folder's lock is all there is.
  const auto runtime = session_runtime_folder();
  if (!runtime) return std::nullopt;
  return *runtime / (std::string(kApplicationId) + ".instance.lock");
}

std::filesystem::path InstanceLock::data_folder_file(const std::filesystem::path& data_directory) {
  return data_directory / "instance.lock";
}

tl::expected<InstanceLock, InstanceLockError> InstanceLock::acquire(
    const std::filesystem::path& data_directory) {
  std::optional<LockFile> session;
  if (const auto path = session_file()) {
    auto locked = try_lock(*path);
    if (!locked) return tl::unexpected(locked.error());
    session.emplace(std::move(*locked));
  }
  // Comes after the session lock, so that a copy refused there leaves no new data folder behind.
  if (const auto created = create_private_folder(data_directory); !created) {
    return tl::unexpected(InstanceLockError::data_folder(created.error()));
  }
  auto data_folder = try_lock(data_folder_file(data_directory));
  if (!data_folder) return tl::unexpected(data_folder.error());
  return InstanceLock(std::move(session), std::move(*data_folder));
}

}  // namespace tindlemarsh::platform
