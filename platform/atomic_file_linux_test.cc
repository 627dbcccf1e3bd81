/*
 * Runs replace_file_durably() on real files and checks both outcomes: after a success the target
 * holds the new content and the temporary file is gone, after a failure the result carries a text
 * and the old content is still there. Every test builds its paths inside its own fixture's folder,
 * so no test sees another's files.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

using testing::read_file;

class AtomicFileTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder temporary_;
  // Taken from temporary_, so it has to stay declared below it: members are initialised in
  // declaration order.
  const std::filesystem::path folder_ = temporary_.path();
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  const auto target = folder_ / "record.json";
  const auto temporary = folder_ / "record.json.tmp";
  ASSERT_TRUE(replace_file_durably(target, temporary, "first"));
  ASSERT_TRUE(replace_file_durably(target, temporary, "second, longer"));
  EXPECT_EQ(read_file(target), "second, longer");
  EXPECT_FALSE(std::filesystem::exists(temporary));

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // st_mode also holds the file type, so only the permission bits are compared; 0600 lets the
  // owner alone read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, AFailedRenameKeepsTheOldContent) {
  const auto target = folder_ / "record.json";
  ASSERT_TRUE(replace_file_durably(target, folder_ / "record.json.tmp", "old"));
  // A folder in the target's place makes the rename fail after the temporary file is written.
  const auto blocked = folder_ / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  const auto result = replace_file_durably(blocked, folder_ / "blocked.tmp", "new");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // The full temporary file shows that the failure came at the rename, after the writing. Removing
  // it is left to the caller.
  EXPECT_EQ(read_file(folder_ / "blocked.tmp"), "new");
  EXPECT_EQ(read_file(target), "old");
}

TEST_F(AtomicFileTest, AnUnwritableTemporaryPathFailsWithTheSystemText) {
  const auto result =
      replace_file_durably(folder_ / "record.json", folder_ / "missing" / "record.tmp", "x");
  ASSERT_FALSE(result);
  // The parent folder `missing` is never made, so opening the temporary file fails with ENOENT,
  // before the target is touched.
  EXPECT_EQ(result.error(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "record.json"));
}

}  // namespace
}  // namespace tindlemarsh::platform
