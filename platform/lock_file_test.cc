/*
 * Checks the lock from within one process: a second holder is refused or kept waiting while the
 * first lives, and gets in once it is gone.
 */
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

class LockFileTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder_;
  const std::filesystem::path path_ = folder_.path() / "first-start.lock";
};

TEST_F(LockFileTest, OneHolderAtATime) {
  std::optional<LockFile> held;
  held.emplace(LockFile::acquire(path_).value());
  if (const auto mode = testing::file_mode(path_)) {
    EXPECT_EQ(*mode, 0600u);
  }

  EXPECT_FALSE(LockFile::try_acquire(path_).value().has_value());
  auto waiting = std::async(std::launch::async, [&] { return LockFile::acquire(path_); });
  // Still waiting after 300 ms is the expected result: acquire() blocks where try_acquire() gives
  // up.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  // Must come before waiting.get(), which would otherwise block for good.
  held.reset();
  auto second = waiting.get();
  ASSERT_TRUE(second) << second.error();
  // The lock has passed to `second`, so another try is still refused.
  EXPECT_FALSE(LockFile::try_acquire(path_).value().has_value());
}

TEST_F(LockFileTest, FreeAgainOnceReleased) {
  { auto first = LockFile::acquire(path_).value(); }
  EXPECT_TRUE(LockFile::try_acquire(path_).value().has_value());
}

// Links need extra rights on Windows, and its texts differ.
#ifndef _WIN32
TEST_F(LockFileTest, NeitherThroughALinkNorInAMissingFolder) {
  const auto target = folder_.path() / "elsewhere";
  std::filesystem::create_symlink(target, path_);
  // The link points at nothing, so following it while creating would make `elsewhere`; the next
  // check shows that it was not made.
  EXPECT_EQ(LockFile::acquire(path_).error(), "Too many levels of symbolic links");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(LockFile::try_acquire(folder_.path() / "missing" / "x.lock").error(),
            "No such file or directory");
}
#endif

}  // namespace
}  // namespace tindlemarsh::platform
