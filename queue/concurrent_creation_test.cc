// Two copies of the program starting on a data folder that has no queue yet: both read an empty
// database, one creates the schema, and the other must take what it finds instead of failing.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/identity.h"
#include "platform/test_support.h"
#include "queue/golden_test_key.h"
#include "queue/queue_key.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

using namespace std::chrono_literals;

// Tells which threads have started to wait for a lock: SQLite's busy handler sleeps through the
// default file system layer, which this replaces for as long as it lives.
class LockWaitWatch {
 public:
  LockWaitWatch() : base_(sqlite3_vfs_find(nullptr)), shim_(*base_) {
    watch_ = this;
    shim_.zName = "tindlemarsh-lock-wait-watch";
    shim_.xSleep = &sleep;
    sqlite3_vfs_register(&shim_, 1);
  }
  ~LockWaitWatch() {
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(base_, 1);
    watch_ = nullptr;
  }
  LockWaitWatch(const LockWaitWatch&) = delete;
  LockWaitWatch& operator=(const LockWaitWatch&) = delete;

  bool wait_for_waiting_threads(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return waiting_.size() >= count; });
  }

 private:
  static int sleep(sqlite3_vfs*, int microseconds) {
    {
      std::lock_guard lock(watch_->mutex_);
      watch_->waiting_.insert(std::this_thread::get_id());
    }
    watch_->changed_.notify_all();
    return watch_->base_->xSleep(watch_->base_, microseconds);
  }

  static inline LockWaitWatch* watch_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs shim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> waiting_;
};

struct Start {
  platform::MemoryCredentialStore credentials;
  std::optional<QueueStore> store;
  std::string failure;
};

TEST(ConcurrentCreationTest, TwoCopiesCreatingTheQueueAtOnceBothStart) {
  platform::testing::TemporaryFolder directory;
  const auto file = testing::queue_file(directory.path());
  LockWaitWatch watch;

  // Held until both copies have read the empty database and wait to create the schema.
  testing::RawDatabase blocker(file);
  blocker.execute("pragma journal_mode = wal; begin immediate;");

  Start starts[2];
  std::thread copies[2];
  for (auto& start : starts) {
    start.credentials.put(platform::kCredentialService, kQueueKeyEntry,
                          std::string(testing::kGoldenTestQueueKey));
  }
  for (int i = 0; i < 2; ++i) {
    copies[i] = std::thread([&start = starts[i], &file] {
      auto store = QueueStore::open(file, start.credentials);
      if (store) {
        start.store.emplace(std::move(*store));
      } else {
        start.failure = store.error().display_text();
      }
    });
  }
  const bool both_waited = watch.wait_for_waiting_threads(2);
  blocker.execute("rollback;");
  for (auto& copy : copies) copy.join();
  ASSERT_TRUE(both_waited) << "the copies never waited for the schema lock";

  for (const auto& start : starts) ASSERT_TRUE(start.store) << start.failure;
  testing::RawDatabase raw(file);
  EXPECT_EQ(raw.single("pragma user_version"), "2");
  EXPECT_EQ(raw.column("select key || '=' || value from queue_metadata order by key"),
            (std::vector<std::string>{"network_mode=online", "payload_encryption=aes_256_gcm"}));

  // Both work on the one queue.
  ASSERT_TRUE(starts[0].store->record_event(
      testing::event_id(1), model::DesktopEventKind::StartWork, "Dock", std::nullopt));
  const auto seen = starts[1].store->load_events();
  ASSERT_TRUE(seen) << seen.error().display_text();
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->front().work_context, "Dock");
}

}  // namespace
}  // namespace tindlemarsh::queue
