#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "shell/command_channel.h"
#include "shell/embedded_asset.h"

namespace tindlemarsh::shell {

// Where the page's interface lives: its assets are served from memory under this origin.
inline constexpr std::string_view kPageUri = "app://localhost/index.html";

struct ShellWindow {
  std::string title;
  int width = 0;  // initial inner size
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Who the program says it is to a WebDriver session.
struct AutomationIdentity {
  std::string name;
  int major = 0;
  int minor = 0;
  int micro = 0;
};

struct ShellSettings {
  ShellWindow window;
  // The window's class and its icon's name in the icon theme, so that the desktop matches the
  // window to the installed entry of that name, and the name the window holds on the desktop
  // session's bus, so that a later launch can bring it to the front
  // (hand_over_to_running_window). Empty: the toolkit's own class and no name.
  std::string desktop_id;
  // Served under app://localhost/; must live for the whole process.
  std::span<const EmbeddedAsset> assets;
  // Sent with every asset.
  std::string content_security_policy;
  // Where a web view that keeps a profile (WebView2) keeps it, inside the program's data
  // folder. WebKit keeps none.
  std::filesystem::path web_view_folder;
  // Test builds only: lets WebKitWebDriver drive the window. Absent in a normal build.
  std::optional<AutomationIdentity> automation;
};

// The program's one window: a web view showing the embedded interface, with the page's command
// channel `window.tindlemarshIpc` and a task pool for the commands that wait. The page runs in
// the web view's own processes (WebKit's sandboxed web process; WebView2's renderer). Runs on
// the main thread only. Neither copied nor moved: the toolkit's callbacks hold its address.
class WebViewShell {
 public:
  // Opens the display and builds the window, not yet shown. Fails with the toolkit's text.
  static tl::expected<std::unique_ptr<WebViewShell>, std::string> create(ShellSettings settings);

  ~WebViewShell();
  WebViewShell(const WebViewShell&) = delete;
  WebViewShell& operator=(const WebViewShell&) = delete;

  // Loads the page and shows the window. From then on the page's calls reach `channel`, which
  // must outlive run(). Call once.
  void serve(CommandChannel& channel);

  // Turns the main loop until the window is closed. Then calls `on_close`, which should end what
  // pool commands wait on, and waits up to `patience` for the ones still running; commands not
  // yet started are dropped. False when a command still runs after that: the caller must then
  // end the process at once, releasing nothing that command may use (this shell's destructor
  // would wait for it).
  bool run(const std::function<void()>& on_close = {},
           std::chrono::milliseconds patience = std::chrono::milliseconds::max());

  // Closes the window, which ends run().
  void close();

  // Why the window closed itself before the worker could use it: its web view could not be
  // made. Absent when the worker closed it. Read after run(); the caller tells the worker.
  std::optional<std::string> failure() const;

  // Any thread: closes the window on its own thread as if the worker had closed it, so run()
  // ends as it does then. Does nothing once the window is gone. Call while the shell lives.
  void request_close();

 private:
  struct Impl;
  explicit WebViewShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tindlemarsh::shell
