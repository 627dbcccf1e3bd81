#include "platform/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tindlemarsh::platform {
namespace {

// The local (not roaming) application data folder of this user, whatever the environment says.
TEST(DataDirectoryTest, IsTheApplicationFolderUnderLocalAppData) {
  const auto folder = application_data_directory();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "com.orvanthide.tindlemarsh.desktop");
  EXPECT_EQ(folder->parent_path().filename(), "Local");
  EXPECT_EQ(folder->parent_path().parent_path().filename(), "AppData");
  EXPECT_TRUE(std::filesystem::is_directory(folder->parent_path()));

  ::_putenv_s("LOCALAPPDATA", "C:\\elsewhere");
  EXPECT_EQ(application_data_directory().value(), *folder);
}

}  // namespace
}  // namespace tindlemarsh::platform
