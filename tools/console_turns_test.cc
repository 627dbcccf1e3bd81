/*
 * Checks that the console ends between commands and never inside one. Commands, the end callback
 * and the test threads write to a shared journal, whose waits also set the order of the threads,
 * and each test then compares the whole sequence.
 */
#include "tools/console_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tindlemarsh::tools {
namespace {

using namespace std::chrono_literals;

// What happened, in order, from any thread.
class Journal {
 public:
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
    changed_.notify_all();
  }
  // Waits up to `patience` for `what`; whether it came.
  bool wait_for(const std::string& what, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // The entries are searched before the first sleep, so a note made before this call is still
    // found.
    return changed_.wait_for(lock, patience, [&] {
      for (const auto& entry : entries_) {
        if (entry == what) return true;
      }
      return false;
    });
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

TEST(ConsoleTurnsTest, AnIdleConsoleEndsAtOnceAndRunsNothingAfter) {
  Journal journal;
  ConsoleTurns turns([&] { journal.note("ended"); });
  EXPECT_TRUE(turns.take_turn([&] { journal.note("first answered"); }));

  turns.request_end();
  // The repeated request must not call the end callback again, so the journal below holds "ended"
  // once.
  turns.request_end();
  EXPECT_FALSE(turns.take_turn([&] { journal.note("second answered"); }));

  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first answered", "ended"}));
}

TEST(ConsoleTurnsTest, ARequestDuringACommandEndsTheConsoleOnlyOnceItHasAnswered) {
  Journal journal;
  ConsoleTurns turns([&] { journal.note("ended"); });
  std::thread command([&] {
    turns.take_turn([&] {
      journal.note("started");
      ASSERT_TRUE(journal.wait_for("asked", 10s));
      // The console must not end while this runs: give a wrong ending the time to show.
      EXPECT_FALSE(journal.wait_for("ended", 300ms));
      journal.note("answered");
    });
  });
  // Once "started" is noted the command holds the turn, so the request is sure to arrive while it
  // runs.
  ASSERT_TRUE(journal.wait_for("started", 10s));
  std::thread asker([&] {
    // Noted before the request, which blocks until the command finishes; noted after it, the
    // command would wait its full ten seconds for "asked" and fail.
    journal.note("asked");
    turns.request_end();
  });
  command.join();
  asker.join();

  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"started", "asked", "answered", "ended"}));
  EXPECT_FALSE(turns.take_turn([&] { journal.note("next answered"); }));
}

}  // namespace
}  // namespace tindlemarsh::tools
