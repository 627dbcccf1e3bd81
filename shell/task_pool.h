#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tindlemarsh::shell {

// A fixed set of worker threads for the commands that wait on the network, so that the window
// never waits on them. Each job returns a hand-back that runs on the window's thread, where its
// answer is delivered. Neither copied nor moved: its threads hold `this`.
class TaskPool {
 public:
  using HandBack = std::function<void()>;
  using Job = std::function<HandBack()>;
  // Queues a hand-back on the window's thread, never running it on the calling pool thread.
  // The toolkit's own: each shell passes its main loop's.
  using ToWindowThread = std::function<void(HandBack)>;

  TaskPool(std::size_t threads, ToWindowThread to_window_thread);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the job. It runs on a pool thread; a non-empty hand-back it returns then runs on the
  // window's thread. Whatever the job captures is released on the pool thread, so anything bound to
  // the main thread must travel in the hand-back. Jobs and hand-backs must not throw. Any thread
  // may post.
  void post(Job job);

  // Waits for the jobs that are running; jobs not yet started, and later posts, are dropped.
  // Hand-backs already passed to the window's thread still run when its loop next turns.
  void stop();

  // As stop(), but waits at most `patience` for the running jobs: false when one still runs
  // then. It runs on; the pool's destructor waits for it.
  bool stop_within(std::chrono::milliseconds patience);

 private:
  void work();

  const ToWindowThread to_window_thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable thread_ended_;
  std::deque<Job> jobs_;          // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_
  std::size_t live_threads_ = 0;  // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace tindlemarsh::shell
