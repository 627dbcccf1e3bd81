/*
 * Checks how the queue lock ends and whom it keeps out, by taking it through the same call the
 * commands use. Access objects are released by scope, so the braces decide when the lock is let
 * go.
 */
#include "commands/queue_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/command_test_support.h"

namespace tindlemarsh::commands {
namespace {

TEST(QueueLockTest, OnlyAnAbnormalEndPoisonsTheLock) {
  testing::CommandHarness harness;
  {
    auto access = lock_queue(harness.state());
    ASSERT_TRUE(access);
    // The move leaves the source without a queue pointer, so two destructors run here but one
    // object owns the lock.
    auto moved = std::move(*access);
  }
  ASSERT_TRUE(lock_queue(harness.state()));

  EXPECT_THROW(
      {
        auto access = lock_queue(harness.state());
        throw std::logic_error("boom");
      },
      std::logic_error);
  const auto refused = lock_queue(harness.state());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display_text(),
            "The local queue is unavailable because its lock was poisoned.");
}

TEST(QueueLockTest, TheLockSerialisesAccess) {
  testing::CommandHarness harness;
  std::atomic<bool> second_entered{false};
  auto first = lock_queue(harness.state());
  ASSERT_TRUE(first);
  std::thread other([&] {
    auto second = lock_queue(harness.state());
    second_entered = true;
  });
  // Gives the other thread time to reach the mutex; it must still be waiting there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_entered);
  { auto release = std::move(*first); }
  other.join();
  EXPECT_TRUE(second_entered);
}

}  // namespace
}  // namespace tindlemarsh::commands
