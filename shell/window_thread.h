#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "shell/task_pool.h"

namespace tindlemarsh::shell {

// Hand-backs for the thread that created it, sent as window messages to a message-only window
// and run when that thread's loop dispatches them.
class WindowThreadMailbox {
 public:
  // On the thread whose loop will run the hand-backs. Fails with the system's text.
  static tl::expected<std::unique_ptr<WindowThreadMailbox>, std::string> create();
  // Hand-backs not yet run are dropped, released on this thread.
  ~WindowThreadMailbox();
  WindowThreadMailbox(const WindowThreadMailbox&) = delete;
  WindowThreadMailbox& operator=(const WindowThreadMailbox&) = delete;

  // Any thread. A hand-back posted once the mailbox is gone is dropped where it was posted.
  TaskPool::ToWindowThread poster() const;

 private:
  struct Window;
  explicit WindowThreadMailbox(std::shared_ptr<Window> window);
  std::shared_ptr<Window> window_;
};

}  // namespace tindlemarsh::shell
