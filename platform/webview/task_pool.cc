/*
 * Runs jobs on a fixed set of worker threads and passes each job's non-empty hand-back to GLib's
 * default main context. post() queues under the mutex and wakes one worker; stopping empties the
 * queue, lets running jobs finish and then joins. The mutex guards the queue, the stop flag and
 * the count of live threads.
 */
#include "platform/webview/task_pool.h"

#include <glib.h>

#include <utility>

namespace tindlemarsh::platform {
namespace {

gboolean run_hand_back(gpointer data) {
  (*static_cast<TaskPool::HandBack*>(data))();
  return G_SOURCE_REMOVE;
}

void free_hand_back(gpointer data) { delete static_cast<TaskPool::HandBack*>(data); }

}  // namespace

// The count is set before any thread starts, so a stop cannot mistake threads not yet running for
// ended ones.
TaskPool::TaskPool(std::size_t threads) : live_threads_(threads) {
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
    // Adding the maximum duration to the current time would overflow in wait_for, so it selects
    // the unbounded wait.
    if (patience == std::chrono::milliseconds::max()) {
      thread_ended_.wait(lock, ended);
    } else if (!thread_ended_.wait_for(lock, patience, ended)) {
      // The threads stay unjoined here; the destructor's stop() still waits for them.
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
    // Releases what the job captured on this worker before its hand-back is queued.
    job = nullptr;
    if (hand_back) {
      // Always queued on the default context, never run here: g_main_context_invoke_full
      // would call it on this thread whenever the main loop is not turning at that moment.
      g_idle_add_full(G_PRIORITY_DEFAULT, &run_hand_back, new HandBack(std::move(hand_back)),
                      &free_hand_back);
    }
  }
}

}  // namespace tindlemarsh::platform
