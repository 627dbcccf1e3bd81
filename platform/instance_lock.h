#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/lock_file.h"

namespace tindlemarsh::platform {

inline constexpr std::string_view kAlreadyRunningMessage =
    "Tindlemarsh Desktop is already running.";

class InstanceLockError {
 public:
  enum class Kind {
    AlreadyRunning,  // another copy of the program holds the lock
    DataFolder,      // the data folder could not be created: the system's text alone, as the
                     // start-up would report it
    Unavailable,     // a lock file could not be made, opened or locked
  };

  static InstanceLockError already_running() { return {Kind::AlreadyRunning, {}}; }
  static InstanceLockError data_folder(std::string error) {
    return {Kind::DataFolder, std::move(error)};
  }
  static InstanceLockError unavailable(std::string error) {
    return {Kind::Unavailable, std::move(error)};
  }

  Kind kind() const { return kind_; }
  std::string display_text() const;

 private:
  InstanceLockError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// One program per user: the window and the command console each hold this lock for the life of
// the process, so that no two copies ever work on the queue at once. It is a lock file in the
// session's runtime folder ($XDG_RUNTIME_DIR) when there is one, which every copy of this
// session shares whatever its data folder, and always one in the data folder, which every copy
// working on those files shares whatever session started it (ssh, cron, a desktop). Both are
// private to the user and never opened through a link. A program started anew with exec does
// not inherit them: it takes the lock again.
class InstanceLock {
 public:
  // Takes the lock without waiting; creates `data_directory` (owner-only) when missing.
  static tl::expected<InstanceLock, InstanceLockError> acquire(
      const std::filesystem::path& data_directory);

  // The lock file in the session's runtime folder, when the session has one.
  static std::optional<std::filesystem::path> session_file();
  // The lock file in a data folder.
  static std::filesystem::path data_folder_file(const std::filesystem::path& data_directory);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) = delete;

 private:
  InstanceLock(std::optional<LockFile> session, LockFile data_folder)
      : session_(std::move(session)), data_folder_(std::move(data_folder)) {}

  std::optional<LockFile> session_;
  LockFile data_folder_;
};

}  // namespace tindlemarsh::platform
