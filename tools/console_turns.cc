#include "tools/console_turns.h"

namespace tindlemarsh::tools {

bool ConsoleTurns::take_turn(const std::function<void()>& command) {
  std::lock_guard lock(turn_);
  if (ending_) return false;
  command();
  return true;
}

void ConsoleTurns::request_end() {
  std::lock_guard lock(turn_);
  if (ending_) return;
  ending_ = true;
  // Under the turn: no command starts while the console ends.
  end_();
}

}  // namespace tindlemarsh::tools
