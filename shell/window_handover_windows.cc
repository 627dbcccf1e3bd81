#include "shell/window_handover.h"

#include <windows.h>

#include "platform/system_text_windows.h"

namespace tindlemarsh::shell {

bool hand_over_to_running_window(std::string_view application_id) {
  // The window's class carries the identifier (ShellSettings::desktop_id).
  HWND window =
      FindWindowExW(nullptr, nullptr, platform::windows::widen(application_id).c_str(), nullptr);
  if (window == nullptr) return false;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // A program the worker just started may bring another to the front.
  SetForegroundWindow(window);
  return true;
}

}  // namespace tindlemarsh::shell
