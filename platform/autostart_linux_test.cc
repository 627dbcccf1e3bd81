/*
 * Drives the sign-in entry through its public functions against real files, with XDG_CONFIG_HOME
 * pointed into the test's temporary folder to keep the user's own entry out of it. The tests
 * compare the exact Exec text, the path read back from it, and the on or off answer that depends
 * on whether the named file exists. The environment belongs to the whole process, so tests in one
 * process must not run at the same time.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

using testing::read_file;

// Each test with a settings folder of its own.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      // Copied into strings before the first setenv(), because the pointer from getenv() may not
      // survive a change of the variable.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    // Runs after the unset above, so XDG_CONFIG_HOME gets its old value back if it had one and
    // stays unset if it had none.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Only a path: the folder is not made here, and a test below relies on its absence to show that
  // nothing was written.
  std::filesystem::path config() const { return temporary_.path() / "config"; }
  std::filesystem::path entry() const {
    return config() / "autostart" / "com.orvanthide.tindlemarsh.desktop.desktop";
  }
  // An executable file standing in for the installed program.
  std::filesystem::path program(const std::string& name) const {
    const auto path = temporary_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  testing::TemporaryFolder temporary_;
  // Name and value of each variable that was set when the test began; one that was unset leaves no
  // pair.
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartTest, TheEntryStartsTheProgramQuotedAndEscapedAndReadsBackTheSame) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/tindlemarsh/tindlemarsh-desktop", R"("/opt/tindlemarsh/tindlemarsh-desktop")"},
      {"/home/kim/My Apps/tindlemarsh", R"("/home/kim/My Apps/tindlemarsh")"},
      // Quote, backquote, dollar and backslash are escaped inside the quotes, and that backslash
      // is escaped once more as every string value is; a percent sign is doubled.
      {R"(/home/kim/a"b`c$d\e%f/prog)", R"("/home/kim/a\\"b\\`c\\$d\\\\e%%f/prog")"},
      {"/home/kim/100%/%u", R"("/home/kim/100%%/%%u")"},
      {"/home/kim/line\nbreak\ttab/prog", R"("/home/kim/line\nbreak\ttab/prog")"},
      {"/home/zoë/Zeit/prog", R"("/home/zoë/Zeit/prog")"},
  };
  // These programs need not exist, since writing and reading an entry never look at the file it
  // names.
  for (const auto& c : cases) {
    const auto command = autostart_command(c.program);
    ASSERT_TRUE(command) << command.error();
    // The expected texts are raw strings: \n in them is a backslash and an n, while the path holds
    // a real line break.
    EXPECT_EQ(*command, c.exec) << c.program;
    ASSERT_TRUE(enable_autostart(c.program)) << c.program;
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Tindlemarsh Desktop\n"
              "Exec=" +
                  std::string(c.exec) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    const auto named = autostart_program();
    ASSERT_TRUE(named && named->has_value()) << c.program;
    // Both layers have to come off for this to hold: /home/kim/100%%/%%u in the entry must be
    // /home/kim/100%/%u again.
    EXPECT_EQ(**named, c.program);
  }
}

TEST_F(AutostartTest, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  // The byte 0xeb is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence, which the
  // slash after it cannot continue.
  const std::filesystem::path latin1 = "/home/zo\xeb/tindlemarsh-desktop";
  const std::string refusal =
      "The program's path is not UTF-8 text, which a desktop entry cannot hold.";
  EXPECT_EQ(autostart_command(latin1).error(), refusal);
  const auto written = enable_autostart(latin1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), refusal);
  // Not even the settings folder is there, as the path is refused before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(config()));
}

TEST_F(AutostartTest, TheEntryLivesInTheConfigFolderOrUnderHome) {
  const auto prog = program("tindlemarsh-desktop");
  ASSERT_TRUE(enable_autostart(prog));
  EXPECT_TRUE(std::filesystem::is_regular_file(entry()));
  // Exactly one file, so the temporary one was renamed and not left beside the entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  // A relative value is ignored, as the XDG rules say.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("HOME", (temporary_.path() / "home").c_str(), 1);
  ASSERT_TRUE(enable_autostart(prog));
  // entry() still points into the first folder, so the path under HOME is spelled out.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(temporary_.path() / "home" / ".config" / "autostart" /
                                       "com.orvanthide.tindlemarsh.desktop.desktop"));
}

TEST_F(AutostartTest, SwitchingOnAndOff) {
  const auto prog = program("tindlemarsh-desktop");
  // An expected that holds an error equals no value, so this fails on an error as well as on
  // `true`.
  EXPECT_EQ(autostart_enabled(), false);
  EXPECT_EQ(autostart_program(), std::nullopt);
  ASSERT_TRUE(enable_autostart(prog));
  EXPECT_EQ(autostart_enabled(), true);
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(autostart_enabled(), false);
  EXPECT_TRUE(disable_autostart()) << "removing an absent entry succeeds";
}

// Renewal may write only where an entry exists and its program cannot be found. The " (deleted)"
// ending is what Linux adds to the /proc/self/exe link of a running program whose file was
// removed.
TEST_F(AutostartTest, AnEntryNamingAGoneFileIsOffAndRenewedAtStart) {
  const auto installed = program("installed/tindlemarsh-desktop");
  // (what the entry holds before the start, what it holds after)
  const struct {
    const char* name;
    // Absent means that there is no entry file at all, which differs from an entry without a
    // command.
    std::optional<std::string> before;
    std::optional<std::string> after;
  } cases[] = {
      {"no entry", std::nullopt, std::nullopt},
      {"a replaced file's name", "Exec=\"" + installed.string() + " (deleted)\"\n",
       "Exec=\"" + installed.string() + "\"\n"},
      {"a moved program", "Exec=\"/opt/old/tindlemarsh-desktop\"\n",
       "Exec=\"" + installed.string() + "\"\n"},
      {"no command", "Name=x\n", "Exec=\"" + installed.string() + "\"\n"},
      {"an existing program", "Exec=\"" + program("elsewhere").string() + "\"\n",
       "Exec=\"" + program("elsewhere").string() + "\"\n"},
  };
  for (const auto& c : cases) {
    // Removes the entry of the case before, so that "no entry" would hold wherever it stands in
    // the table.
    std::filesystem::remove_all(config());
    if (c.before) {
      std::filesystem::create_directories(entry().parent_path());
      testing::write_file(entry(), "[Desktop Entry]\n" + *c.before);
    }
    const auto enabled = autostart_enabled();
    ASSERT_TRUE(enabled) << c.name;
    // The std::string makes this a comparison of text; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(*enabled, c.name == std::string("an existing program")) << c.name;

    // `installed` differs from the program of the last case, so a needless rewrite there would
    // show in the check below.
    ASSERT_TRUE(renew_autostart(installed)) << c.name;
    if (!c.after) {
      EXPECT_FALSE(std::filesystem::exists(entry())) << c.name;
      continue;
    }
    EXPECT_NE(read_file(entry()).find(*c.after), std::string::npos) << c.name;
    EXPECT_EQ(autostart_enabled(), true) << c.name;
  }
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeFailsWithTheSystemText) {
  // A plain file stands where the folder should go, so create_directories() fails with ENOTDIR.
  testing::write_file(config(), "a file, not a folder");
  const auto written = enable_autostart(program("tindlemarsh-desktop"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
  // A path that leads through a plain file counts as not existing, so this reads as no entry and
  // not as a failure.
  EXPECT_EQ(autostart_enabled(), false);
}

}  // namespace
}  // namespace tindlemarsh::platform
