#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/lock_file.h"

namespace tindlemarsh::platform {

// A lock shared by every copy of the program of this user, for a step that two copies must not
// take at the same time (creating the queue key on a first start). Waits until no other copy
// holds it and holds it until destroyed.
class UserLock {
 public:
  // Always locks "{name}.lock" in the data folder, which every copy working on these files
  // shares whatever session started it (ssh, cron, a desktop). Before that, when the session has
  // a runtime folder ($XDG_RUNTIME_DIR), also a lock there, which copies with other data folders
  // share: they still share one credential store. Fails with the system's error text when the
  // data folder's lock cannot be taken.
  static tl::expected<UserLock, std::string> acquire(std::string_view name,
                                                     const std::filesystem::path& data_folder);

  UserLock(UserLock&&) noexcept = default;
  UserLock& operator=(UserLock&&) = delete;

 private:
  UserLock(std::optional<LockFile> session, LockFile data_folder)
      : session_(std::move(session)), data_folder_(std::move(data_folder)) {}

  std::optional<LockFile> session_;
  LockFile data_folder_;
};

}  // namespace tindlemarsh::platform
