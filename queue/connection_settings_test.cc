// The settings the queue's durability rests on, read back on the store's own connection: a
// second connection would only show its own.

#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::queue {
namespace {

TEST(ConnectionSettingsTest, TheStoreRunsDurablyAndOverwritesRemovedContent) {
  platform::testing::TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  // A new file, then the same file again: both ways through the schema.
  for (const char* open : {"new", "existing"}) {
    SCOPED_TRACE(open);
    auto store = testing::open_queue(directory.path(), credentials);
    const auto settings = store.connection_settings();
    ASSERT_TRUE(settings) << settings.error().display_text();
    EXPECT_EQ(settings->journal_mode, "wal");
    EXPECT_EQ(settings->synchronous, 2) << "full";
    EXPECT_TRUE(settings->foreign_keys);
    EXPECT_TRUE(settings->secure_delete);
    EXPECT_EQ(settings->busy_timeout_milliseconds, 5000);
  }
}

}  // namespace
}  // namespace tindlemarsh::queue
