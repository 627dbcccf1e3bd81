/*
 * Shows the worker a message in a Windows error box, or writes it to a file for a test.
 */
#include "app/worker_message.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "platform/identity.h"
#include "platform/system_text_windows.h"

namespace tindlemarsh::app {

void tell_worker(const std::string& text, bool automation) {
  if (automation) {
    if (const wchar_t* file = _wgetenv(L"TINDLEMARSH_TEST_MESSAGE_FILE")) {
      // A test run gets no box, which would block until someone closed it.
      std::ofstream(file, std::ios::binary | std::ios::app) << text << '\n';
      return;
    }
  }
  using platform::windows::widen;
  MessageBoxW(nullptr, widen(text).c_str(), widen(platform::kProductName).c_str(),
              MB_OK | MB_ICONERROR);
}

}  // namespace tindlemarsh::app
