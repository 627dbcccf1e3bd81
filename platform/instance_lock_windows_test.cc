/*
 * Checks on Windows that a held lock refuses a second copy until it is released, and that a data
 * folder which cannot be made is reported as its own kind of error. No session file exists here,
 * so both tests rest on the data folder alone.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

// Windows has no session runtime folder: the lock in the data folder is the one that counts.
TEST(InstanceLockTest, ASecondCopyIsRefusedUntilTheFirstEnds) {
  testing::TemporaryFolder scratch;
  // The parent is missing too, so acquiring has to create both levels.
  const auto data = scratch.path() / "not-yet" / "data";
  EXPECT_FALSE(InstanceLock::session_file());

  std::optional<InstanceLock> first;
  {
    auto taken = InstanceLock::acquire(data);
    ASSERT_TRUE(taken) << taken.error().display_text();
    first.emplace(std::move(*taken));
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "instance.lock"));
  const auto second = InstanceLock::acquire(data);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), InstanceLockError::Kind::AlreadyRunning);
  EXPECT_EQ(second.error().display_text(), "Tindlemarsh Desktop is already running.");

  first.reset();
  EXPECT_TRUE(InstanceLock::acquire(data));
}

TEST(InstanceLockTest, ADataFolderThatCannotBeMadeFailsWithTheSystemsText) {
  testing::TemporaryFolder scratch;
  // A plain file in the parent's place makes creating the folder fail.
  testing::write_file(scratch.path() / "plain-file", "in the way");

  const auto refused = InstanceLock::acquire(scratch.path() / "plain-file" / "data");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), InstanceLockError::Kind::DataFolder);
  EXPECT_FALSE(refused.error().display_text().empty());
}

}  // namespace
}  // namespace tindlemarsh::platform
