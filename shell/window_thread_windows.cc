/*
 * Carries hand-backs from any thread to the thread that created the mailbox, as messages to a
 * hidden window. A poster moves each hand-back to the heap and sends its address;
 * mailbox_procedure takes it back and runs it when the thread's loop dispatches the message. The
 * mailbox and its posters share one Window, whose lock decides whether a late post still finds a
 * handle.
 */
#include "shell/window_thread.h"

#include <windows.h>

#include <mutex>

#include "platform/system_text_windows.h"

namespace tindlemarsh::shell {
namespace {

constexpr UINT kHandBackMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"TindlemarshHandBacks";

LRESULT CALLBACK mailbox_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kHandBackMessage) {
    // Takes ownership back, so the hand-back is freed after it runs. No lock is held, so it may
    // post again.
    std::unique_ptr<TaskPool::HandBack> hand_back(reinterpret_cast<TaskPool::HandBack*>(lparam));
    (*hand_back)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// The window's handle, cleared under the lock when it is destroyed, so that a late post from
// the pool is dropped rather than sent to a handle the system may have given to another window.
struct WindowThreadMailbox::Window {
  std::mutex mutex;
  HWND handle = nullptr;  // guarded by mutex
};

tl::expected<std::unique_ptr<WindowThreadMailbox>, std::string> WindowThreadMailbox::create() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &mailbox_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  // A second mailbox in the process finds the class already registered and uses it.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return tl::unexpected(platform::windows::system_error_text(GetLastError()));
  }
  HWND handle = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  if (handle == nullptr) {
    return tl::unexpected(platform::windows::system_error_text(GetLastError()));
  }
  auto window = std::make_shared<Window>();
  window->handle = handle;
  return std::unique_ptr<WindowThreadMailbox>(new WindowThreadMailbox(std::move(window)));
}

WindowThreadMailbox::WindowThreadMailbox(std::shared_ptr<Window> window)
    : window_(std::move(window)) {}

// Must run on the creating thread, since Windows lets only that thread read the window's messages
// and destroy it. The handle is cleared first, so nothing can be queued once the loop below has
// emptied the queue.
WindowThreadMailbox::~WindowThreadMailbox() {
  HWND handle;
  {
    std::lock_guard lock(window_->mutex);
    handle = window_->handle;
    window_->handle = nullptr;
  }
  MSG message;
  while (PeekMessageW(&message, handle, kHandBackMessage, kHandBackMessage, PM_REMOVE)) {
    delete reinterpret_cast<TaskPool::HandBack*>(message.lParam);
  }
  DestroyWindow(handle);
}

TaskPool::ToWindowThread WindowThreadMailbox::poster() const {
  return [window = window_](TaskPool::HandBack hand_back) {
    auto parcel = std::make_unique<TaskPool::HandBack>(std::move(hand_back));
    std::lock_guard lock(window->mutex);
    // Ownership passes to the message only once it is queued; otherwise parcel frees the hand-back
    // here, after the lock is released.
    if (window->handle != nullptr &&
        PostMessageW(window->handle, kHandBackMessage, 0, reinterpret_cast<LPARAM>(parcel.get()))) {
      parcel.release();
    }
  };
}

}  // namespace tindlemarsh::shell
