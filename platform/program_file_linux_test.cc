/*
 * Checks find_program() against a table of names and search paths in a small tree of folders, then
 * asks for the file of the test program itself. The table passes `root` as the working folder, so
 * the folder the tests are started in plays no part.
 */
#include "platform/program_file.h"

#include <gtest/gtest.h>

#include "platform/program_search_linux.h"
#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

TEST(ProgramFileTest, AProgramIsFoundAsALauncherFindsIt) {
  testing::TemporaryFolder folder;
  const auto& root = folder.path();
  for (const char* name : {"first/tool", "second/tool", "second/other", "here/tool"}) {
    std::filesystem::create_directories((root / name).parent_path());
    testing::write_file(root / name, "#!/bin/sh\n");
    // Permission to run is what makes these files programs; `first/other` below is left without
    // it.
    std::filesystem::permissions(root / name, std::filesystem::perms::owner_all);
  }
  testing::write_file(root / "first/other", "not executable");
  // `tool` is in both folders, so finding the one in `first` proves that the order counts.
  const std::string path = (root / "first").string() + ":" + (root / "second").string();
  const struct {
    std::string name;
    std::string search_path;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"tool", path, root / "first/tool"},
      // A file that may not be run is passed over, as a launcher does.
      {"other", path, root / "second/other"},
      {"missing", path, std::nullopt},
      {"tool", "", std::nullopt},  // the working folder alone, which has no such file
      {"tool", ":" + (root / "second").string(), root / "second/tool"},
      {"tool", "here", root / "here/tool"},
      {"here/tool", path, root / "here/tool"},
      {"./first/../here/tool", path, root / "here/tool"},
      {(root / "second/tool").string(), "", root / "second/tool"},
      {"", path, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_program(c.name, root, c.search_path);
    EXPECT_EQ(found, c.found) << c.name << " in " << c.search_path;
  }
}

TEST(ProgramFileTest, TheInstalledFileOfThisProcessIsTheFileItRuns) {
  const auto installed = installed_program_file();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->is_absolute());
  // Compares the files and not their names, as the argument may reach the program by another path,
  // such as a link.
  EXPECT_TRUE(std::filesystem::equivalent(*installed, "/proc/self/exe"));
}

}  // namespace
}  // namespace tindlemarsh::platform
