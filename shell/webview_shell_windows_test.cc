// The window as an installer's Restart Manager reaches it, under Wine (whose Restart Manager
// asks nobody and which has no web view): the messages it sends to the window of a program whose
// files must be replaced, sent here by hand.
#include "shell/webview_shell.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tindlemarsh::shell {
namespace {

constexpr wchar_t kWindowClass[] = L"com.example.restart-manager-test";
constexpr UINT kMarker = WM_APP + 7;

// What the window's own procedure was handed, seen from in front of it.
class Watched {
 public:
  explicit Watched(HWND window) : window_(window) {
    instance_ = this;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watch)));
  }

  // Waits until the window's loop has reached a message posted now: whatever the window posted
  // itself before has been handled by then. False when it did not within seconds.
  bool settled() {
    std::unique_lock lock(mutex_);
    const int seen = markers_;
    if (!PostMessageW(window_, kMarker, 0, 0)) return false;
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ > seen; });
  }
  int closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }

 private:
  static LRESULT CALLBACK watch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Watched& self = *instance_;
    {
      std::lock_guard lock(self.mutex_);
      if (message == WM_CLOSE) ++self.closes_;
      if (message == kMarker) ++self.markers_;
    }
    self.changed_.notify_all();
    return CallWindowProcW(self.original_, window, message, wparam, lparam);
  }

  static inline Watched* instance_ = nullptr;
  HWND window_;
  WNDPROC original_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int closes_ = 0;
  int markers_ = 0;
};

// Sent as the Restart Manager sends it: from another thread, with a time limit.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutW(window, message, wparam, lparam, SMTO_BLOCK, 5000, &result), 0)
      << GetLastError();
  return static_cast<LRESULT>(result);
}

TEST(WebViewShellWindowsTest, AnInstallersRestartManagerClosesTheWindowAsTheWorkerWould) {
  ShellSettings settings;
  settings.window = {"Restart Manager test", 640, 480, 320, 240};
  settings.desktop_id = "com.example.restart-manager-test";
  auto shell = WebViewShell::create(settings);
  ASSERT_TRUE(shell) << shell.error();
  HWND window = FindWindowW(kWindowClass, nullptr);
  ASSERT_NE(window, nullptr);
  Watched watched(window);

  // A window left open by a failed step is closed after ten seconds, so that run() ends.
  const auto ask = [window, &watched] {
    // It may end.
    EXPECT_EQ(send(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
    // Not for these: another program refused, so nothing ends; or Windows itself ends the
    // session, and with it the process.
    const struct {
      WPARAM ending;
      LPARAM reason;
    } staying[] = {{FALSE, ENDSESSION_CLOSEAPP}, {TRUE, ENDSESSION_LOGOFF}, {TRUE, 0}};
    for (const auto& message : staying) {
      send(window, WM_ENDSESSION, message.ending, message.reason);
      ASSERT_TRUE(watched.settled()) << "the window is gone, or its loop stopped";
      EXPECT_EQ(watched.closes(), 0) << message.ending << " " << message.reason;
    }
    EXPECT_TRUE(IsWindow(window));
    // Its files must be replaced: the window closes.
    EXPECT_EQ(send(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP), 0);
  };
  std::thread installer([&] {
    ask();
    for (int wait = 0; wait < 100 && IsWindow(window); ++wait) Sleep(100);
    if (IsWindow(window)) {
      ADD_FAILURE() << "the window stayed open";
      (*shell)->request_close();
    }
  });

  int closings = 0;
  const bool ended = (*shell)->run([&closings] { ++closings; }, std::chrono::seconds(3));
  installer.join();
  EXPECT_TRUE(ended);
  // Closed as the worker closes it: the running commands' exchanges ended once, no failure.
  EXPECT_EQ(closings, 1);
  EXPECT_EQ(watched.closes(), 1);
  EXPECT_FALSE((*shell)->failure());
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace tindlemarsh::shell
