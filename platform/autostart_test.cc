/*
 * Checks the sign-in entry in two stages: first the text made from a program's path, then an entry
 * that pairs a file with a program and is located, written, looked up and removed. The first stage
 * needs no fixture. The second works in a temporary folder and puts the environment variables it
 * changes back after each test, so its tests must not run at the same time in one process.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

using testing::read_file;

TEST(AutostartTest, TheEntryStartsTheProgramWithItsPathQuotedAndEscaped) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/tindlemarsh/tindlemarsh-desktop", R"(Exec="/opt/tindlemarsh/tindlemarsh-desktop")"},
      {"/home/kim/My Apps/tindlemarsh", R"(Exec="/home/kim/My Apps/tindlemarsh")"},
      // Quote, backquote, dollar and backslash are escaped inside the quotes, and that backslash
      // is escaped once more as every string value is; a percent sign is doubled.
      {R"(/home/kim/a"b`c$d\e%f/prog)", R"(Exec="/home/kim/a\\"b\\`c\\$d\\\\e%%f/prog")"},
  };
  for (const auto& c : cases) {
    // In the last case the one backslash of the path comes out as four, doubled by the quoting and
    // again by the string escapes, while the quote gets two in front of it.
    const auto text = autostart_entry_text(c.program);
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Tindlemarsh Desktop\n" +
                        std::string(c.exec) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
        << c.program;
  }
}

class AutostartFolderTest : public ::testing::Test {
 protected:
  // Only records the values; a test that depends on a variable sets it itself.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    // Follows the unset above, so a value the test gave XDG_CONFIG_HOME does not outlive it when
    // there was none before.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  testing::TemporaryFolder temporary_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartFolderTest, TheEntryLivesInTheConfigFolderAndNamesTheRunningProgram) {
  ::setenv("XDG_CONFIG_HOME", temporary_.path().c_str(), 1);
  auto entry = running_program_autostart_entry();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->file,
            temporary_.path() / "autostart" / "com.orvanthide.tindlemarsh.desktop.desktop");
  // /proc/self/exe links to the running test binary, and canonical() resolves it to the full path.
  EXPECT_EQ(entry->program, std::filesystem::canonical("/proc/self/exe"));

  // A relative value is ignored, as the XDG rules say.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("HOME", temporary_.path().c_str(), 1);
  // Asked again after the change, so the answer has to follow the environment as it is now.
  entry = running_program_autostart_entry();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->file, temporary_.path() / ".config" / "autostart" /
                             "com.orvanthide.tindlemarsh.desktop.desktop");
}

TEST_F(AutostartFolderTest, WritingAndRemovingTheEntry) {
  // Neither `config` nor `autostart` exists yet, so the write has to make both.
  const AutostartEntry entry{temporary_.path() / "config" / "autostart" / "app.desktop",
                             "/opt/tindlemarsh/tindlemarsh-desktop"};
  EXPECT_FALSE(autostart_entry_exists(entry));
  ASSERT_TRUE(write_autostart_entry(entry));
  EXPECT_TRUE(autostart_entry_exists(entry));
  EXPECT_EQ(read_file(entry.file), autostart_entry_text(entry.program));
  // One file in the folder means that nothing temporary was left beside the entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_TRUE(remove_autostart_entry(entry));
  EXPECT_FALSE(autostart_entry_exists(entry));
  EXPECT_TRUE(remove_autostart_entry(entry)) << "removing an absent entry succeeds";
}

TEST_F(AutostartFolderTest, AFolderThatCannotBeMadeFailsWithTheSystemText) {
  const auto in_the_way = temporary_.path() / "config";
  // This plain file stands where a folder is needed, so making anything below it fails with
  // ENOTDIR.
  testing::write_file(in_the_way, "a file, not a folder");
  const AutostartEntry entry{in_the_way / "autostart" / "app.desktop", "/opt/t"};
  const auto written = write_autostart_entry(entry);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
  // A lookup that leads through the plain file has to answer no.
  EXPECT_FALSE(autostart_entry_exists(entry));
}

}  // namespace
}  // namespace tindlemarsh::platform
