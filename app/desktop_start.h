#pragma once

namespace tindlemarsh::app {

// How the system's own entry (main_linux.cc, main_windows.cc) starts the window.
struct DesktopStart {
  // A test build: its test settings are read from the environment.
  bool automation = false;
};

// The program once the system's own checks have passed: one program per user, the window, the
// program state and its commands. Returns the exit status. When it cannot start, the worker is
// told why (tell_worker) once the lock, the queue and the window are released.
int run_desktop(const DesktopStart& start);

}  // namespace tindlemarsh::app
