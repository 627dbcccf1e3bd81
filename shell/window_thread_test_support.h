#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "shell/task_pool.h"

namespace tindlemarsh::shell::testing {

// The window's thread as a test turns it: hand-backs wait until the test's thread runs them.
class TestWindowThread {
 public:
  TaskPool::ToWindowThread to_it() {
    return [this](TaskPool::HandBack hand_back) { queue(std::move(hand_back)); };
  }
  void queue(TaskPool::HandBack hand_back) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(hand_back));
    }
    arrived_.notify_one();
  }
  // Runs hand-backs as they arrive until `done` holds, which only a hand-back can make true;
  // false when it does not within ten seconds.
  template <typename Done>
  bool turn_until(Done done) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::unique_lock lock(mutex_);
    while (!done()) {
      if (!arrived_.wait_until(lock, deadline, [this] { return !waiting_.empty(); })) {
        return false;
      }
      std::deque<TaskPool::HandBack> due;
      due.swap(waiting_);
      lock.unlock();
      for (auto& hand_back : due) hand_back();
      lock.lock();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TaskPool::HandBack> waiting_;  // guarded by mutex_
};

}  // namespace tindlemarsh::shell::testing
