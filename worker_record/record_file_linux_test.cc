/*
 * Runs write_file_whole against real folders and checks what the target holds afterwards and which
 * names are left beside it. The fixture supplies a temporary folder, and names_in lists a folder
 * so that a leftover temporary file shows up as an extra name. Failures are provoked through
 * permissions, a folder in the target's place and a missing parent folder.
 */
#include "worker_record/record_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/test_support.h"

namespace tindlemarsh::worker_record {
namespace {

using platform::testing::read_file;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before lists are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Must stay ahead of folder_, whose initialiser reads its path: members are initialised in the
  // order of their declaration.
  platform::testing::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path();
};

TEST_F(RecordFileTest, WritesTheWholeFileOwnerOnlyAndNothingElse) {
  const auto target = folder_ / "record.csv";
  ASSERT_TRUE(write_file_whole(target, "first"));
  ASSERT_TRUE(write_file_whole(target, "second, longer"));
  EXPECT_EQ(read_file(target), "second, longer");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"record.csv"});
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type bits, so that only the permissions are compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RecordFileTest, AnUnwritableFolderLeavesNothingBehind) {
  // The superuser may write into any ordinary folder, but not into the kernel's /sys.
  std::filesystem::path locked = "/sys";
  if (::geteuid() != 0) {
    locked = folder_ / "locked";
    std::filesystem::create_directory(locked);
    // Read and search rights stay so that names_in can still list the folder; without the write
    // right no file can be created in it.
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const auto before = names_in(locked);
  const auto result = write_file_whole(locked / "record.csv", "content");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Permission denied");
  EXPECT_EQ(names_in(locked), before);
}

TEST_F(RecordFileTest, AFailedRenameKeepsTheOldFileAndRemovesTheNewContent) {
  // A folder in the target's place makes the rename fail after the content was written.
  const auto blocked = folder_ / "record.csv";
  std::filesystem::create_directories(blocked / "inside");
  const auto result = write_file_whole(blocked, "new");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"record.csv"});
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
}

TEST_F(RecordFileTest, AMissingFolderFailsWithTheSystemText) {
  const auto result = write_file_whole(folder_ / "missing" / "record.csv", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
  // The missing parent folder is not created on the way either.
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{});
}

}  // namespace
}  // namespace tindlemarsh::worker_record
