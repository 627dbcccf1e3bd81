#pragma once

#include <functional>
#include <string>

namespace tindlemarsh::app {

// How the system's own entry (main_linux.cc, main_windows.cc) starts the window.
struct DesktopStart {
  // A test build: its test settings are read from the environment.
  bool automation = false;
  // Tells the worker why the program could not start, in a text of its own.
  std::function<void(const std::string& text)> report;
};

// The program once the system's own checks have passed: one program per user, the window, the
// program state and its commands. Returns the exit status.
int run_desktop(const DesktopStart& start);

}  // namespace tindlemarsh::app
