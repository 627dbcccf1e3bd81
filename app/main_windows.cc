// Tindlemarsh Desktop on Windows: a Win32 window with WebView2.

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop_start.h"
#include "app/worker_message.h"
#include "platform/identity.h"
#include "platform/system_text_windows.h"
#include "shell/webview_runtime.h"

namespace {

// Set by the build: 1 in the test builds.
constexpr bool kAllowAutomation = TINDLEMARSH_ALLOW_AUTOMATION != 0;

using tindlemarsh::platform::windows::narrow;

// Every monitor draws the window at its own scale. Looked up at run time: systems before
// Windows 10 1703 lack it, and there the window keeps the system's scale.
void follow_each_monitors_scale() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set != nullptr)
    set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
}

// The arguments in UTF-8, as the shared command line reads them.
std::optional<int> answer_arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) texts.push_back(narrow(wide[n]));
  LocalFree(wide);
  std::vector<const char*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  return tindlemarsh::app::handle_command_line(count, pointers.data());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace tindlemarsh;
  if (const auto status = answer_arguments()) return *status;
  follow_each_monitors_scale();
  // Before the data folder, the credential store or the queue: without a runtime nothing of
  // them is touched.
  // A test build may be told to go on as if there were one: under Wine, which has none, the web
  // view's own start then fails as it does with a broken runtime.
  const bool assume_runtime =
      kAllowAutomation && _wgetenv(L"TINDLEMARSH_TEST_ASSUME_WEBVIEW2_RUNTIME") != nullptr;
  if (!assume_runtime && !shell::webview2_runtime_available()) {
    app::tell_worker(shell::missing_webview2_runtime_text(platform::kProductName),
                     kAllowAutomation);
    return 3;
  }
  return app::run_desktop({.automation = kAllowAutomation});
}
