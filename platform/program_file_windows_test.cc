#include "platform/program_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindlemarsh::platform {
namespace {

// Only a program inside the PC's program folders is one installed for every user; a folder
// whose name merely begins the same is another folder.
TEST(ProgramFileTest, InstalledForEveryUserOnlyInsideTheProgramFolders) {
  struct Case {
    std::wstring path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {LR"(C:\Program Files\Tindlemarsh Desktop\tindlemarsh-desktop.exe)", true},
      {LR"(c:\PROGRAM FILES\Tindlemarsh Desktop\tindlemarsh-invoke.exe)", true},
      {LR"(C:\Program Files (x86)\Tindlemarsh Desktop\tindlemarsh-desktop.exe)", true},
      {LR"(C:\Program Files\..\Users\Zoë\tindlemarsh-desktop.exe)", false},
      {LR"(C:\Program Files Extra\tindlemarsh-desktop.exe)", false},
      {LR"(C:\users\Zoë\AppData\Local\Programs\Tindlemarsh Desktop\tindlemarsh-desktop.exe)",
       false},
      {LR"(Program Files\Tindlemarsh Desktop\tindlemarsh-desktop.exe)", false},
      {L"", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(installed_for_every_user(std::filesystem::path(cases[i].path)), cases[i].expected)
        << "case " << i;
  }
  // This test program runs from the build folder.
  EXPECT_FALSE(installed_for_every_user(running_program_file()));
}

}  // namespace
}  // namespace tindlemarsh::platform
