// Against this user's own Run key: the tests run in a throwaway Wine prefix, and each ends with
// the value removed.
#include "platform/autostart.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system_text_windows.h"
#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

// Spelled out again and not shared with the code under test, so a changed key or value name there
// makes these tests fail.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Tindlemarsh Desktop";

// The Run value as the system reads it at sign-in; absent when there is none.
std::optional<std::wstring> run_value() {
  wchar_t data[2048];
  // RegGetValueW counts in bytes: 2048 wide characters are 4096 bytes.
  DWORD bytes = sizeof data;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, data, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  // EXPECT and not ASSERT, because a failed ASSERT returns without a value, which this function
  // cannot do.
  EXPECT_EQ(status, ERROR_SUCCESS);
  // RegGetValueW makes sure that a string ends in a null character, so the buffer reads as a C
  // string.
  return std::wstring(data);
}

class AutostartTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so no value is left to start a test file at sign-in. It relies
  // on removing an absent value being a success.
  void TearDown() override { EXPECT_TRUE(disable_autostart()); }

  // A file standing in for the installed program.
  std::filesystem::path program(const std::wstring& name) const {
    const auto path = temporary_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    // The content does not matter: the entry counts as on when a regular file is there, and
    // nothing runs it.
    testing::write_file(path, "MZ");
    return path;
  }

  testing::TemporaryFolder temporary_;
};

TEST_F(AutostartTest, TheRunValueHoldsTheProgramQuotedAndIsRemoved) {
  // The names try a plain path, one with spaces, and one with a non-ASCII letter, an apostrophe
  // and an ampersand. Each round overwrites the value of the last.
  for (const std::wstring name :
       {L"tindlemarsh-desktop.exe", L"Program Files\\Tindlemarsh Desktop\\tindlemarsh-desktop.exe",
        L"Zo\u00eb's apps & more\\tindlemarsh-desktop.exe"}) {
    const auto installed = program(name);
    ASSERT_TRUE(enable_autostart(installed)) << windows::narrow(name);
    // Read straight from the registry, so that a mistake made alike in writing and in
    // autostart_program() would still show.
    EXPECT_EQ(run_value(), L"\"" + installed.wstring() + L"\"");
    const auto named = autostart_program();
    ASSERT_TRUE(named) << named.error();
    ASSERT_TRUE(named->has_value()) << windows::narrow(name);
    EXPECT_EQ(**named, installed);
    // True only because program() made the file; the value alone would not be enough.
    EXPECT_EQ(autostart_enabled(), true);
  }
  ASSERT_TRUE(disable_autostart());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_EQ(autostart_enabled(), false);
  EXPECT_EQ(autostart_program(), std::nullopt);
  EXPECT_TRUE(disable_autostart()) << "removing an absent value succeeds";
}

TEST_F(AutostartTest, APathWithAQuotationMarkIsRefusedAndNothingIsWritten) {
  const std::filesystem::path quoted = L"C:\\apps\\\"quoted\"\\tindlemarsh-desktop.exe";
  const std::string refusal =
      "The program's path holds a quotation mark, which a sign-in command cannot hold.";
  EXPECT_EQ(autostart_command(quoted).error(), refusal);
  const auto written = enable_autostart(quoted);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), refusal);
  // The command is checked before the key is opened, so the value is still absent.
  EXPECT_EQ(run_value(), std::nullopt);
}

// A value is rewritten only when its program is gone or cannot be read. One that names an existing
// file is kept to the letter, with its extra argument.
TEST_F(AutostartTest, AValueNamingAGoneFileIsOffAndRenewedAtStart) {
  const auto installed = program(L"installed\\tindlemarsh-desktop.exe");
  const auto elsewhere = program(L"elsewhere\\tindlemarsh-desktop.exe");
  const struct {
    const char* name;
    std::optional<std::wstring> before;
    std::optional<std::wstring> after;
  } cases[] = {
      {"no value", std::nullopt, std::nullopt},
      {"a moved program", L"\"C:\\gone\\tindlemarsh-desktop.exe\"",
       L"\"" + installed.wstring() + L"\""},
      {"an unclosed quote", L"\"C:\\gone", L"\"" + installed.wstring() + L"\""},
      {"an existing program", L"\"" + elsewhere.wstring() + L"\" --minimized",
       L"\"" + elsewhere.wstring() + L"\" --minimized"},
  };
  for (const auto& c : cases) {
    // Starts each round without a value, so no case inherits one from the case before.
    ASSERT_TRUE(disable_autostart());
    if (c.before) {
      // Set directly, since enable_autostart() could write neither an unclosed quote nor an
      // argument. The size is in bytes with the final null: "C:\gone with its opening quote is 8
      // characters, so (8 + 1) * 2 = 18.
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, REG_SZ, c.before->c_str(),
                                static_cast<DWORD>((c.before->size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
    const auto enabled = autostart_enabled();
    // The message is built only when the check fails, which is when error() may be read.
    ASSERT_TRUE(enabled) << c.name << ": " << enabled.error();
    // The unclosed quote gives an empty path and so counts as off, not as a failure.
    EXPECT_EQ(*enabled, c.name == std::string("an existing program")) << c.name;
    ASSERT_TRUE(renew_autostart(installed)) << c.name;
    EXPECT_EQ(run_value(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace tindlemarsh::platform
