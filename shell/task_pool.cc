/*
 * Workers take jobs from one queue in the order posted, with the queue, the stop flag and the
 * count of live workers all under one mutex. A job runs with the mutex released, so posting and
 * other workers carry on meanwhile. Stopping raises the flag, empties the queue and waits for the
 * count to reach zero before it joins.
 */
#include "shell/task_pool.h"

#include <utility>

namespace tindlemarsh::shell {

TaskPool::TaskPool(std::size_t threads, ToWindowThread to_window_thread)
    : to_window_thread_(std::move(to_window_thread)), live_threads_(threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { stop(); }

void TaskPool::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::stop() { stop_within(std::chrono::milliseconds::max()); }

bool TaskPool::stop_within(std::chrono::milliseconds patience) {
  std::deque<Job> dropped;  // released on return, on the stopping thread
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    wake_.notify_all();
    const auto ended = [this] { return live_threads_ == 0; };
    // The longest duration needs its own branch: wait_for would add it to the current time and
    // overflow.
    if (patience == std::chrono::milliseconds::max()) {
      thread_ended_.wait(lock, ended);
    } else if (!thread_ended_.wait_for(lock, patience, ended)) {
      return false;
    }
  }
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  return true;
}

void TaskPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) {
        --live_threads_;
        thread_ended_.notify_all();
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    HandBack hand_back = job();
    // Frees the job's captures on this thread before the window's thread can act on the hand-back.
    job = nullptr;
    if (hand_back) to_window_thread_(std::move(hand_back));
  }
}

}  // namespace tindlemarsh::shell
