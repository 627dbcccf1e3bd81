/*
 * Works on real files in a temporary folder and reads their permission bits back. The fixture sets
 * a known umask and restores the old one afterwards, because keep_new_files_private() changes it
 * for the whole test process.
 */
#include "platform/private_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

// lstat() looks at a link itself, not its target. The mask strips the file type, so a regular
// file's 0100600 compares as 0600.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return info.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  ~PrivateFilesTest() override { ::umask(saved_umask_); }

  // umask() returns the previous value, kept for the destructor. Under 022 a new file could still
  // be read by others, so the first test would notice a call without effect.
  const mode_t saved_umask_ = ::umask(022);
  testing::TemporaryFolder folder_;
};

TEST_F(PrivateFilesTest, NewFilesAndFoldersAreTheOwnersAlone) {
  keep_new_files_private();
  const auto file = folder_.path() / "created";
  // Asks for wide modes, here and for the folder below, so that the narrowing comes from the
  // umask: 0666 without 077 is 0600, and 0777 is 0700.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkdir((folder_.path() / "made").c_str(), 0777), 0);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder_.path() / "made"), 0700u);
}

TEST_F(PrivateFilesTest, WiderModesAreNarrowedToTheOwner) {
  const auto folder = folder_.path() / "data";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t before;
    mode_t after;
  };
  // The last row shows that the owner's bits are kept and not set to a fixed 0600: 0444 becomes
  // 0400.
  const Case cases[] = {
      {"readable by all", 0644, 0600}, {"writable by all", 0666, 0600}, {"group only", 0640, 0600},
      {"already private", 0600, 0600}, {"owner read only", 0444, 0400},
  };
  for (const auto& c : cases) {
    const auto file = folder / c.name;
    testing::write_file(file, "x");
    // chmod() ignores the umask, so each file starts with exactly its row's mode.
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
  }

  ASSERT_TRUE(make_folder_private(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const auto& c : cases) {
    ASSERT_TRUE(make_file_private(folder / c.name));
    EXPECT_EQ(mode_of(folder / c.name), c.after) << c.name;
  }
}

TEST_F(PrivateFilesTest, MissingFilesAndLinksAreLeftAlone) {
  const auto outside = folder_.path() / "outside";
  testing::write_file(outside, "someone else's");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  const auto link = folder_.path() / "link";
  std::filesystem::create_symlink(outside, link);

  EXPECT_TRUE(make_file_private(link));
  EXPECT_TRUE(make_file_private(folder_.path() / "missing"));
  EXPECT_EQ(mode_of(outside), 0644u);
  // Unlike a missing file, a missing folder is an error.
  EXPECT_EQ(make_folder_private(folder_.path() / "missing").error(), "No such file or directory");
}

}  // namespace
}  // namespace tindlemarsh::platform
