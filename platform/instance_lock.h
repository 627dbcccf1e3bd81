#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/file_descriptor.h"

namespace tindlemarsh::platform {

inline constexpr std::string_view kAlreadyRunningMessage =
    "Tindlemarsh Desktop is already running.";

class InstanceLockError {
 public:
  enum class Kind {
    AlreadyRunning,  // another copy of the program holds the lock
    Unavailable,     // the lock file could not be made, opened or locked
  };

  static InstanceLockError already_running() { return {Kind::AlreadyRunning, {}}; }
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
// the process, so that no two copies ever work on the queue at once. Its file, private to the
// user, lives in the session's runtime folder ($XDG_RUNTIME_DIR) when there is one, else in the
// data folder. A program started anew with exec does not inherit it: it takes the lock again.
class InstanceLock {
 public:
  // Takes the lock without waiting. Creates `data_directory` when the lock file goes there.
  static tl::expected<InstanceLock, InstanceLockError> acquire(
      const std::filesystem::path& data_directory);

  // Where the lock file of a program with this data folder lives.
  static std::filesystem::path file_path(const std::filesystem::path& data_directory);

 private:
  explicit InstanceLock(std::unique_ptr<FileDescriptor> file) : file_(std::move(file)) {}

  std::unique_ptr<FileDescriptor> file_;  // closing it releases the lock
};

}  // namespace tindlemarsh::platform
