#include "app/save_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tindlemarsh::app {
namespace {

namespace fs = std::filesystem;

TEST(SaveDialogFolderTest, DocumentsWhenThereElseHome) {
  const fs::path root = fs::path(::testing::TempDir()) / "save-folder-test";
  fs::remove_all(root);
  const fs::path home = root / "zoe";
  const fs::path documents = home / "Dokumente";
  const fs::path file = home / "notes.txt";
  fs::create_directories(documents);
  std::ofstream(file) << "not a folder";

  EXPECT_EQ(save_dialog_folder(documents, home), documents);
  // Named by the system but not there, not a folder, or not named at all: home.
  EXPECT_EQ(save_dialog_folder(home / "Documents", home), home);
  EXPECT_EQ(save_dialog_folder(file, home), home);
  EXPECT_EQ(save_dialog_folder(fs::path(), home), home);
  EXPECT_EQ(save_dialog_folder(std::nullopt, home), home);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tindlemarsh::app
