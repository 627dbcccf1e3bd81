#include "shell/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/window_thread_test_support.h"

namespace tindlemarsh::shell {
namespace {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for, at most ten seconds.
class Signal {
 public:
  // Notifies under the lock: a waiter may return and destroy the signal as soon as it is free.
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return raised_; });
  }
  bool raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

TEST(TaskPoolTest, AJobRunsOnAPoolThreadAndItsHandBackWaitsForTheWindowThread) {
  testing::TestWindowThread window;
  TaskPool pool(2, window.to_it());
  const auto main_thread = std::this_thread::get_id();
  std::thread::id job_thread;
  std::atomic<bool> handed_back = false;
  std::thread::id hand_back_thread;
  Signal job_done;

  pool.post([&]() -> TaskPool::HandBack {
    job_thread = std::this_thread::get_id();
    return [&] {
      hand_back_thread = std::this_thread::get_id();
      handed_back = true;
    };
  });
  pool.post([&]() -> TaskPool::HandBack {
    job_done.raise();
    return {};
  });
  ASSERT_TRUE(job_done.wait());
  std::this_thread::sleep_for(50ms);
  // The window's thread has not turned: the hand-back must still be waiting for it.
  EXPECT_FALSE(handed_back);

  ASSERT_TRUE(window.turn_until([&] { return handed_back.load(); }));
  EXPECT_NE(job_thread, main_thread);
  EXPECT_EQ(hand_back_thread, main_thread);
}

TEST(TaskPoolTest, TheWindowThreadKeepsTurningWhileJobsWait) {
  testing::TestWindowThread window;
  TaskPool pool(3, window.to_it());
  Signal window_turned;
  std::atomic<int> together = 0;
  std::atomic<int> answered = 0;
  std::mutex mutex;
  std::condition_variable arrived;
  int started = 0;

  for (int i = 0; i < 3; ++i) {
    pool.post([&]() -> TaskPool::HandBack {
      {
        std::unique_lock lock(mutex);
        ++started;
        arrived.notify_all();
        // All three run at once, or none gets past here.
        if (arrived.wait_for(lock, 10s, [&] { return started == 3; })) ++together;
      }
      // Released only from the window's thread.
      const bool released = window_turned.wait();
      return [&, released] {
        if (released) ++answered;
      };
    });
  }
  window.queue([&] { window_turned.raise(); });

  ASSERT_TRUE(window.turn_until([&] { return answered == 3; }));
  EXPECT_EQ(together, 3);
}

TEST(TaskPoolTest, StopWaitsForRunningJobsAndDropsTheRest) {
  testing::TestWindowThread window;
  TaskPool pool(1, window.to_it());
  Signal running;
  Signal release;
  std::atomic<bool> first_finished = false;
  std::atomic<bool> queued_ran = false;
  std::atomic<bool> first_handed_back = false;

  pool.post([&]() -> TaskPool::HandBack {
    running.raise();
    release.wait();
    first_finished = true;
    return [&] { first_handed_back = true; };
  });
  ASSERT_TRUE(running.wait());
  pool.post([&]() -> TaskPool::HandBack {
    queued_ran = true;
    return {};
  });

  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release.raise();
  });
  pool.stop();
  EXPECT_TRUE(first_finished);
  releaser.join();

  pool.post([&]() -> TaskPool::HandBack {
    queued_ran = true;
    return {};
  });
  // A hand-back already on its way still arrives; nothing dropped ever runs.
  ASSERT_TRUE(window.turn_until([&] { return first_handed_back.load(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(queued_ran);
}

TEST(TaskPoolTest, ABoundedStopGivesUpOnAJobThatKeepsRunning) {
  Signal running;
  Signal release;
  std::atomic<bool> finished = false;
  testing::TestWindowThread window;
  {
    TaskPool pool(2, window.to_it());
    pool.post([&]() -> TaskPool::HandBack {
      running.raise();
      release.wait();
      finished = true;
      return {};
    });
    ASSERT_TRUE(running.wait());

    EXPECT_FALSE(pool.stop_within(100ms));
    EXPECT_FALSE(finished);
    release.raise();
    // The destructor waits for the job it gave up on.
  }
  EXPECT_TRUE(finished);

  TaskPool idle(2, window.to_it());
  EXPECT_TRUE(idle.stop_within(100ms));
}

}  // namespace
}  // namespace tindlemarsh::shell
