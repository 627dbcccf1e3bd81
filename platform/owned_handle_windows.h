#pragma once

// clang-format off
#include <windows.h>
// clang-format on

namespace tindlemarsh::platform::windows {

// A kernel handle closed when it goes out of scope; empty (null) when a call made none.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace tindlemarsh::platform::windows
