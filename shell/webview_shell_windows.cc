/*
 * Hosts a web page in a native Windows window through WebView2, on one thread that owns the
 * window, the COM objects and the message loop. create() makes the hidden window and its page
 * object, serve() attaches a command channel and starts the web view, and run() turns the loop
 * until the window is gone. The web view comes up in asynchronous steps inside that loop:
 * environment, controller, settings, event handlers, then the first navigation. The steps share
 * one Impl, whose address the window and the handlers hold. A failed start step records its text
 * and destroys the window, which ends run().
 */
#include "shell/webview_shell.h"

#include <windows.h>

#include <WebView2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/system_text_windows.h"
#include "shell/com_object_windows.h"
#include "shell/page_boundary.h"
#include "shell/page_channel.h"
#include "shell/webview_events_windows.h"
#include "shell/webview_page_windows.h"
#include "shell/webview_runtime.h"
#include "shell/window_thread.h"

namespace tindlemarsh::shell {
namespace {

using com::Handler;
using com::Ref;
using platform::windows::narrow;
using platform::windows::widen;

// The window's class when the settings name none; else the desktop identifier, by which a later
// launch finds it (window_handover_windows.cc).
constexpr wchar_t kDefaultWindowClass[] = L"TindlemarshWindow";
constexpr wchar_t kScheme[] = L"app";
constexpr UINT kBaseDpi = USER_DEFAULT_SCREEN_DPI;

// The SDK's failure as the worker reads it.
std::string failure_text(std::string_view what, HRESULT result) {
  // "0x", eight digits and the terminator take 11 of the 16 characters.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + ": " +
         platform::windows::system_error_text(static_cast<unsigned long>(result)) + " (" + code +
         ")";
}

// Looked up at run time: older systems lack them, and then the window keeps 96 dots an inch.
UINT window_dpi(HWND window) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  // Static, so the lookup happens once, on the first call. A missing function leaves a null
  // pointer that stays null for the rest of the process.
  static const auto get = reinterpret_cast<GetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Zero stands for a missing function, a null window or a call that failed; the next line turns
  // all three into the base value, so callers never scale by zero.
  const UINT dpi = get != nullptr && window != nullptr ? get(window) : 0;
  return dpi == 0 ? kBaseDpi : dpi;
}

// MulDiv multiplies in 64 bits and rounds to the nearest pixel: 640 logical pixels at 144 dots an
// inch become 640 * 144 / 96 = 960.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), kBaseDpi); }

// The outer size of a window whose inside is `width` x `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi, DWORD style) {
  // The inside starts at 0,0 and the adjustment grows it outwards, so left and top turn negative.
  // That is why the result is taken as differences and not as right and bottom alone.
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<Adjust>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // The newer call measures the frame at `dpi`; the older one knows only the system's own scale.
  // Both are told of no menu and no extended style, which must stay in step with the
  // CreateWindowExW call in create().
  if (adjust != nullptr) {
    adjust(&rect, style, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, 0);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The registration of the page's scheme, so that app://localhost is an origin of its own.
class SchemeRegistration final : public com::Object<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    return offer(id, object,
                 {{IID_ICoreWebView2CustomSchemeRegistration,
                   static_cast<ICoreWebView2CustomSchemeRegistration*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy(kScheme, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (secure == nullptr) return E_POINTER;
    *secure = TRUE;
    return S_OK;
  }
  // The values here are fixed, so the setters of this class and of EnvironmentOptions refuse.
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // The page's own origin only.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Array and string are separate CoTaskMemAlloc blocks, because under COM's rules the caller
    // frees both.
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (*origins == nullptr) return E_OUTOFMEMORY;
    const std::wstring origin = widen(kPageOrigin);
    const HRESULT result = copy(origin.c_str(), *origins);
    // The array is given back and its pointer cleared, so a caller that sees the failure has
    // nothing to free. The count is written only on success.
    if (FAILED(result)) {
      CoTaskMemFree(*origins);
      *origins = nullptr;
      return result;
    }
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

  // Hands the caller a CoTaskMemAlloc copy that it must free. The size counts the terminator:
  // "app" takes 4 characters, 8 bytes with the 2-byte wchar_t of Windows. When memory runs out,
  // *out is null.
  static HRESULT copy(const wchar_t* text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text, bytes);
    return S_OK;
  }
};

// The environment's options: the SDK version the program was built against and the page's
// scheme. The SDK's own helper for this needs a library mingw lacks.
class EnvironmentOptions final
    : public com::Object<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  EnvironmentOptions() : scheme_(new SchemeRegistration) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    return offer(
        id, object,
        {{IID_ICoreWebView2EnvironmentOptions, static_cast<ICoreWebView2EnvironmentOptions*>(this)},
         {IID_ICoreWebView2EnvironmentOptions4,
          static_cast<ICoreWebView2EnvironmentOptions4*>(this)}});
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return SchemeRegistration::copy(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return SchemeRegistration::copy(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return SchemeRegistration::copy(TINDLEMARSH_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (*registrations == nullptr) return E_OUTOFMEMORY;
    // The caller releases the entry it receives, so it gets a reference of its own. Without this,
    // that release would use up the one scheme_ holds.
    scheme_->AddRef();
    (*registrations)[0] = scheme_.get();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  Ref<SchemeRegistration> scheme_;
};

}  // namespace

// State of one window, used on the thread that made it. Its address is stored in the window's user
// data and captured by the event handlers, so the object must not move; unique_ptr keeps it in
// place while ownership passes from create() to the shell.
struct WebViewShell::Impl final : WebViewPort {
  explicit Impl(ShellSettings shell_settings) : settings(std::move(shell_settings)) {}

  ~Impl() override {
    page.reset();
    // The controller is closed while its parent window still exists, and only then are the
    // references dropped. The window goes last: DestroyWindow calls back into procedure(), which
    // still finds this object's members alive.
    if (controller) controller->Close();
    view.reset();
    controller.reset();
    environment.reset();
    if (window != nullptr) DestroyWindow(window);
  }

  tl::expected<void, std::string> post_text(std::wstring_view text) override {
    // The view is set only in on_controller(), so an answer sent before that comes back as an
    // error and is not queued.
    if (!view) return tl::unexpected(std::string("The window's web view is not ready."));
    // A string_view need not end in a zero, which the call below requires.
    const std::wstring message(text);
    const HRESULT result = view->PostWebMessageAsString(message.c_str());
    if (FAILED(result)) {
      return tl::unexpected(failure_text("An answer could not reach the page", result));
    }
    return {};
  }

  void show_failure(const std::string& text) override {
    // The box runs a message loop of its own until it is dismissed, so window messages and web
    // view events can be handled inside this call. With the window gone the owner is null and the
    // box stands alone.
    MessageBoxW(window, widen(text).c_str(), widen(settings.window.title).c_str(),
                MB_OK | MB_ICONERROR);
  }

  // Reports a failed step; true when it failed.
  bool failed(std::string_view what, HRESULT result) {
    // For failures the window survives: the text is shown at once and the window stays open,
    // unlike in making_failed().
    if (SUCCEEDED(result)) return false;
    show_failure(failure_text(what, result));
    return true;
  }

  // A step of making the web view failed: the window closes and run() ends, and the program
  // tells the worker (failure()) once it has released the queue. True when it failed.
  bool making_failed(std::string_view what, HRESULT result) {
    if (SUCCEEDED(result)) return false;
    give_up(failure_text(what, result));
    return true;
  }
  // The environment is where a missing or broken runtime shows: say which one the window needs.
  void environment_failed(HRESULT result) {
    give_up(missing_webview2_runtime_text(settings.window.title) + "\n\n" +
            failure_text("The window's web view could not be started", result));
  }
  void give_up(std::string text) {
    // The first failure wins. Whatever fails later, perhaps as a result of it, must not replace
    // the reason that failure() reports. It is stored before the window closes, since closing is
    // what lets run() end.
    if (!start_failure) start_failure = std::move(text);
    close_window();
  }

  void close_window() {
    // DestroyWindow sends WM_DESTROY before it returns, and procedure() then clears `window`, so a
    // second call does nothing. Windows lets only the thread that made the window destroy it.
    if (window != nullptr) DestroyWindow(window);
  }
  void start_web_view();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  bool lock_down(ICoreWebView2Settings* view_settings);
  bool listen();
  void fit_view();

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  ShellSettings settings;
  // Null until create() has the handle, and again from WM_DESTROY on. run() loops on it, and the
  // other methods test it before they touch the window.
  HWND window = nullptr;
  std::unique_ptr<WindowThreadMailbox> mailbox;
  // Borrowed from the caller of serve(). Being set also marks that serve() has already run.
  CommandChannel* channel = nullptr;
  // Empty unless a step of making the web view failed; an ordinary close leaves it empty.
  std::optional<std::string> start_failure;
  Ref<ICoreWebView2Environment> environment;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> view;
  // Last: its pool stops before the web view it answers through goes.
  std::unique_ptr<WebViewPage> page;
};

LRESULT CALLBACK WebViewShell::Impl::procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  // WM_NCCREATE carries the Impl pointer given to CreateWindowExW. Storing it here, and not after
  // that call returns, lets the messages sent during creation reach the object too.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, when there is no object
  // yet to ask.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
      self->fit_view();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      // The minimum is set for the inside, so frame and scale are added on each request. The
      // `window` argument is used because self->window is still null while CreateWindowExW runs.
      const SIZE minimum =
          outer_size(self->settings.window.min_width, self->settings.window.min_height,
                     window_dpi(window), static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)));
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The suggested rectangle is already in screen pixels and needs no scaling. When it changes
      // the size, WM_SIZE follows and fit_view() brings the web view along.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Windows, or an installer through the Restart Manager, asks whether the program may end:
      // it may. Every change is committed as its command ends; the closing comes with
      // WM_ENDSESSION.
      return TRUE;
    case WM_ENDSESSION:
      // An installer that replaces the program's files (ENDSESSION_CLOSEAPP): the window closes
      // as when the worker closes it, after the commands still running end. Posted, so that the
      // installer's message returns at once.
      if (wparam != FALSE && (lparam & ENDSESSION_CLOSEAPP) != 0) {
        // WM_CLOSE has no case here, so DefWindowProcW destroys the window, and WM_DESTROY ends
        // run(). The test above uses a mask because lparam is a set of flags: ENDSESSION_LOGOFF
        // alone, or 0, closes nothing.
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_DESTROY:
      // Cleared first, so that nothing uses the dying handle and the loop in run() stops.
      self->window = nullptr;
      // Wakes a GetMessageW that is already waiting; run() removes the message when the loop ended
      // without reading it.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void WebViewShell::Impl::fit_view() {
  // Sizes that arrive before the controller exists are skipped here; on_controller() makes up for
  // them with a call of its own.
  if (!controller || window == nullptr) return;
  RECT bounds;
  GetClientRect(window, &bounds);
  failed("The web view could not follow the window's size", controller->put_Bounds(bounds));
}

// Only starts the work: the answer comes to on_environment() through this thread's message loop,
// so nothing more happens until run() turns it.
void WebViewShell::Impl::start_web_view() {
  const std::wstring folder = settings.web_view_folder.wstring();
  Ref<EnvironmentOptions> options(new EnvironmentOptions);
  auto* completed =
      Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
              ICoreWebView2Environment*>::make([this](HRESULT result,
                                                      ICoreWebView2Environment* created) {
        return on_environment(result, created);
      });
  // The first null selects the installed runtime rather than a fixed copy of it. An empty folder
  // setting is passed as null too, which leaves the choice of data folder to WebView2.
  const HRESULT result = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, folder.empty() ? nullptr : folder.c_str(),
      static_cast<ICoreWebView2EnvironmentOptions*>(options.get()), completed);
  // Drops the reference that came from make(). WebView2 holds its own for as long as the call is
  // pending.
  completed->Release();
  if (FAILED(result)) environment_failed(result);
}

HRESULT WebViewShell::Impl::on_environment(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || created == nullptr) {
    // Success with no object still counts as a failure, and E_POINTER gives it a code to report.
    // S_OK is returned all the same, since the failure has been recorded and WebView2 has nothing
    // to do about it.
    environment_failed(FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  // Kept beyond this call, because the handler for the page's files is handed it on each request.
  environment = Ref<ICoreWebView2Environment>::share(created);
  auto* completed =
      Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
              ICoreWebView2Controller*>::make([this](HRESULT done, ICoreWebView2Controller* made) {
        return on_controller(done, made);
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(window, completed);
  completed->Release();
  making_failed("The window's web view could not be made", started);
  return S_OK;
}

bool WebViewShell::Impl::lock_down(ICoreWebView2Settings* view_settings) {
  constexpr std::string_view kNotSet = "The web view's settings could not be set";
  Ref<ICoreWebView2Settings3> keys;
  // The chain stops at the first failure, which has then already closed the window. That order
  // also guards `keys`: it is used only after QueryInterface filled it. A runtime without
  // ICoreWebView2Settings3 therefore fails the start instead of opening with the accelerator keys
  // on.
  return !making_failed(kNotSet, view_settings->put_AreDefaultContextMenusEnabled(FALSE)) &&
         !making_failed(kNotSet, view_settings->put_AreDevToolsEnabled(FALSE)) &&
         !making_failed(kNotSet, view_settings->put_IsStatusBarEnabled(FALSE)) &&
         !making_failed(kNotSet, view_settings->put_IsZoomControlEnabled(FALSE)) &&
         !making_failed(kNotSet,
                        view_settings->QueryInterface(IID_ICoreWebView2Settings3,
                                                      reinterpret_cast<void**>(keys.out()))) &&
         !making_failed(kNotSet, keys->put_AreBrowserAcceleratorKeysEnabled(FALSE));
}

bool WebViewShell::Impl::listen() {
  // One token serves all the registrations, each overwriting the last. It is never read, as no
  // handler is removed one by one.
  EventRegistrationToken token;
  using Navigation = Handler<ICoreWebView2NavigationStartingEventHandler,
                             IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>;
  using NewWindow = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                            IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2NewWindowRequestedEventArgs*>;
  using Permission = Handler<ICoreWebView2PermissionRequestedEventHandler,
                             IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2PermissionRequestedEventArgs*>;
  using Message = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                          IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebMessageReceivedEventArgs*>;
  using Resource = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                           IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebResourceRequestedEventArgs*>;
  using Closing =
      Handler<ICoreWebView2WindowCloseRequestedEventHandler,
              IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;

  // Registers one handler and drops the reference from make(). On success the view holds its own;
  // on failure this release is what frees the handler.
  auto added = [this](std::string_view what, auto* handler, auto add) {
    const HRESULT result = add(handler);
    handler->Release();
    return !making_failed(what, result);
  };
  // create() makes the page before serve() can start the web view, so it exists here. The handlers
  // keep a plain reference, so it must not be replaced while they can still be called.
  WebViewPage& served = *page;
  // The page's own navigations and its frames' are judged alike.
  const auto judge_navigation = [&served] {
    // A new handler for each call, because added() releases the one it is given.
    return Navigation::make(
        [&served](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return webview_events::navigation_starting(served, args);
        });
  };
  // Each handler is made only when the ones before it were registered, so an early failure leaves
  // none behind unreleased.
  return added("The web view's navigations could not be watched", judge_navigation(),
               [&](auto* handler) { return view->add_NavigationStarting(handler, &token); }) &&
         added("The web view's frames could not be watched", judge_navigation(),
               [&](auto* handler) { return view->add_FrameNavigationStarting(handler, &token); }) &&
         added("The web view's new windows could not be refused",
               NewWindow::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                 return webview_events::new_window_requested(args);
               }),
               [&](auto* handler) { return view->add_NewWindowRequested(handler, &token); }) &&
         added(
             "The web view's permission requests could not be refused",
             Permission::make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
               return webview_events::permission_requested(args);
             }),
             [&](auto* handler) { return view->add_PermissionRequested(handler, &token); }) &&
         added("The page's messages could not be received",
               Message::make(
                   [&served](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                     return webview_events::web_message_received(served, args);
                   }),
               [&](auto* handler) { return view->add_WebMessageReceived(handler, &token); }) &&
         added("The page's files could not be served",
               Resource::make([&served, this](ICoreWebView2*,
                                              ICoreWebView2WebResourceRequestedEventArgs* args) {
                 return webview_events::web_resource_requested(served, environment.get(), args);
               }),
               [&](auto* handler) { return view->add_WebResourceRequested(handler, &token); }) &&
         added("The page's closing could not be watched",
               Closing::make([this](ICoreWebView2*, IUnknown*) {
                 // The page's script closed its own window. The native window is destroyed within
                 // this event, and run() notices when the event returns.
                 close_window();
                 return S_OK;
               }),
               [&](auto* handler) { return view->add_WindowCloseRequested(handler, &token); });
}

HRESULT WebViewShell::Impl::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  constexpr std::string_view kNotMade = "The window's web view could not be made";
  // Three cases become one code: a failure keeps its own, success without a controller becomes
  // E_POINTER, and the rest is S_OK.
  if (making_failed(kNotMade, FAILED(result) ? result : (created == nullptr ? E_POINTER : S_OK))) {
    return S_OK;
  }
  controller = Ref<ICoreWebView2Controller>::share(created);
  Ref<ICoreWebView2Settings> view_settings;
  const std::wstring page_filter = widen(kPageOrigin) + L"/*";
  // All of this must be done before Navigate. Settings and document scripts apply only to
  // documents loaded afterwards, and without the filter WebResourceRequested is not raised, so the
  // page's files would go unanswered.
  if (making_failed(kNotMade, controller->get_CoreWebView2(view.out())) ||
      making_failed("The web view's settings could not be read",
                    view->get_Settings(view_settings.out())) ||
      !lock_down(view_settings.get()) || !listen() ||
      making_failed("The page's files could not be served",
                    view->AddWebResourceRequestedFilter(page_filter.c_str(),
                                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) ||
      making_failed(
          "The page's command channel could not be set up",
          view->AddScriptToExecuteOnDocumentCreated(widen(channel_script()).c_str(), nullptr))) {
    return S_OK;
  }
  // Catches up with the sizes that fit_view() skipped while there was no controller; without it
  // the web view would keep its initial bounds until the next resize.
  fit_view();
  making_failed("The page could not be opened", view->Navigate(widen(kPageUri).c_str()));
  return S_OK;
}

// Call it on the thread that will also call serve() and run(), since a window's messages go to the
// thread that made it. An early return destroys the Impl, whose members are still null where a
// step was not reached.
tl::expected<std::unique_ptr<WebViewShell>, std::string> WebViewShell::create(
    ShellSettings settings) {
  // WebView2 needs a single-threaded apartment. A thread already set up that way answers S_FALSE,
  // which passes; one set up as multithreaded fails here.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return tl::unexpected(failure_text("The window could not be set up", com));

  auto impl = std::make_unique<Impl>(std::move(settings));
  auto mailbox = WindowThreadMailbox::create();
  if (!mailbox) return tl::unexpected(mailbox.error());
  impl->mailbox = std::move(*mailbox);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring class_name = impl->settings.desktop_id.empty()
                                      ? std::wstring(kDefaultWindowClass)
                                      : widen(impl->settings.desktop_id);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Impl::procedure;
  window_class.hInstance = instance;
  // The program's icon from its resources (cmake/windows_resources.cmake names it 1).
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  // Windows takes a system colour in place of a brush as its index plus one, so that index 0 is
  // not mistaken for null.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = class_name.c_str();
  // A second shell in the same process may find the class registered already. That does no harm,
  // because procedure() finds its object through the window and not through the class.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return tl::unexpected(platform::windows::system_error_text(GetLastError()));
  }
  // Without WS_VISIBLE the window stays hidden until serve() shows it, by which time it has its
  // size.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  HWND window = CreateWindowExW(0, class_name.c_str(), widen(impl->settings.window.title).c_str(),
                                style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, instance, impl.get());
  if (window == nullptr) {
    return tl::unexpected(platform::windows::system_error_text(GetLastError()));
  }
  impl->window = window;
  // Sized once it knows its monitor's scale.
  const SIZE size = outer_size(impl->settings.window.width, impl->settings.window.height,
                               window_dpi(window), style);
  // The zeros are ignored under SWP_NOMOVE, so the position Windows chose stays. The WM_SIZE this
  // causes finds no controller and changes nothing.
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
  impl->page =
      std::make_unique<WebViewPage>(impl->settings.assets, impl->settings.content_security_policy,
                                    *impl, impl->mailbox->poster());
  return std::unique_ptr<WebViewShell>(new WebViewShell(std::move(impl)));
}

WebViewShell::WebViewShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
WebViewShell::~WebViewShell() = default;

void WebViewShell::serve(CommandChannel& channel) {
  // Works once: a second channel, or a call after the window has closed, is ignored without an
  // error.
  if (impl_->window == nullptr || impl_->channel != nullptr) return;
  impl_->channel = &channel;
  // The page has its channel before the web view starts, so the first document can already use it.
  impl_->page->serve(channel);
  ShowWindow(impl_->window, SW_SHOWNORMAL);
  impl_->start_web_view();
}

bool WebViewShell::run(const std::function<void()>& on_close, std::chrono::milliseconds patience) {
  MSG message;
  // The window is tested before each wait, because a dispatched message may have destroyed it.
  // GetMessageW gives 0 for the quit message and -1 on an error, and both end the loop. The null
  // filter lets in messages for the thread's other windows too, on which WebView2's callbacks
  // depend.
  while (impl_->window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The closed window's quit message, when the loop ended before reading it: left in the queue
  // it would close at once the message box that tells the worker why.
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // Runs once per run(), even when the window was gone at the start, and before the wait below, so
  // its own time does not count against `patience`. The result tells whether the page stopped in
  // time.
  if (on_close) on_close();
  return impl_->page->stop_within(patience);
}

void WebViewShell::close() {
  // Destroys the window at once, so it belongs on the window's thread; other threads use
  // request_close().
  if (impl_->window != nullptr) DestroyWindow(impl_->window);
}

// Gives a copy, to be read after run() returns. It covers only the steps of making the web view;
// failures shown by failed() do not appear here.
std::optional<std::string> WebViewShell::failure() const { return impl_->start_failure; }

void WebViewShell::request_close() {
  // The mailbox drops it when the window's loop no longer turns.
  impl_->mailbox->poster()([impl = impl_.get()] {
    // The handle is read when the job runs and not when it is posted, since WM_DESTROY may have
    // cleared it in between. WM_CLOSE takes the same way through procedure() as the close button.
    // The job holds a plain pointer, so it must not run once the shell is gone.
    if (impl->window != nullptr) SendMessageW(impl->window, WM_CLOSE, 0, 0);
  });
}

}  // namespace tindlemarsh::shell
