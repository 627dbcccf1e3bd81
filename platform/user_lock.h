#pragma once

#include <string_view>

#include "platform/file_descriptor.h"

namespace tindlemarsh::platform {

// A lock shared by every process of this user's session, for a step that two copies of the
// program must not take at the same time (creating the queue key on a first start). Waits
// until no other process holds it and holds it until destroyed. The lock file lives in the
// session's runtime folder ($XDG_RUNTIME_DIR); without one, nothing is held.
class UserLock {
 public:
  explicit UserLock(std::string_view name);
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;

  bool held() const { return file_.get() >= 0; }

 private:
  FileDescriptor file_;  // closing it releases the lock
};

}  // namespace tindlemarsh::platform
