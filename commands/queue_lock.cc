/*
 * Reads the poison flag only once the mutex is held, then moves that same hold into the returned
 * access.
 */
#include "commands/queue_lock.h"

namespace tindlemarsh::commands {

tl::expected<QueueAccess, queue::QueueError> lock_queue(state::DesktopState& state) {
  std::unique_lock lock(state.queue.mutex);
  if (state.queue.poisoned) {
    return tl::unexpected(queue::QueueError::message(std::string(kPoisonedLockMessage)));
  }
  return QueueAccess(std::move(lock), state.queue);
}

}  // namespace tindlemarsh::commands
