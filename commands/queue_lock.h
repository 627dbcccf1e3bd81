#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include <tl/expected.hpp>

#include "queue/queue_error.h"
#include "state/desktop_state.h"

namespace tindlemarsh::commands {

inline constexpr std::string_view kPoisonedLockMessage =
    "The local queue is unavailable because its lock was poisoned.";

// Holds the queue lock for one command's work on the queue. Ending by an exception while held
// poisons the lock for the rest of the process.
class QueueAccess {
 public:
  QueueAccess(QueueAccess&& other) noexcept
      : lock_(std::move(other.lock_)),
        queue_(std::exchange(other.queue_, nullptr)),
        exceptions_at_entry_(other.exceptions_at_entry_) {}
  QueueAccess& operator=(QueueAccess&&) = delete;
  ~QueueAccess() {
    if (queue_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
      queue_->poisoned = true;
    }
  }

  queue::QueueStore& store() { return queue_->store; }

 private:
  friend tl::expected<QueueAccess, queue::QueueError> lock_queue(state::DesktopState& state);
  QueueAccess(std::unique_lock<std::mutex> lock, state::GuardedQueue& queue)
      : lock_(std::move(lock)), queue_(&queue), exceptions_at_entry_(std::uncaught_exceptions()) {}

  std::unique_lock<std::mutex> lock_;
  state::GuardedQueue* queue_;
  int exceptions_at_entry_;
};

// Takes the queue lock, or fails with the poisoned-lock text without touching the queue.
tl::expected<QueueAccess, queue::QueueError> lock_queue(state::DesktopState& state);

}  // namespace tindlemarsh::commands
