#pragma once

#include <functional>
#include <mutex>

namespace tindlemarsh::tools {

// The console's commands one at a time, and its end between two of them: asked to close (by an
// installer, as the window is), the console ends once the command that runs has answered, never
// in the middle of one, and starts no other.
class ConsoleTurns {
 public:
  // `end` ends the console; request_end calls it once, while no command runs.
  explicit ConsoleTurns(std::function<void()> end) : end_(std::move(end)) {}

  // Runs `command`, which writes its answer, unless the console is ending: then runs nothing
  // and returns false.
  bool take_turn(const std::function<void()>& command);

  // Any thread: ends the console now when no command runs, else as soon as the running one
  // has answered.
  void request_end();

 private:
  std::function<void()> end_;
  std::mutex turn_;
  bool ending_ = false;  // guarded by turn_
};

}  // namespace tindlemarsh::tools
