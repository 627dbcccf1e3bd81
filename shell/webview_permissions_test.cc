// The real window under a private Xvfb (see xvfb.py), showing a page that asks for the camera,
// the microphone, the location and the clipboard: the window grants none of them.

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/close_watchdog_test_support_linux.h"
#include "shell/webview_shell.h"

namespace tindlemarsh::shell {
namespace testing {
std::span<const EmbeddedAsset> permission_page_assets();
}  // namespace testing
namespace {

using nlohmann::json;

// Keeps what the page reports and closes the window once the answer is out.
class ReportChannel final : public CommandChannel {
 public:
  explicit ReportChannel(WebViewShell& shell) : shell_(shell) {}

  tl::expected<CommandThread, std::string> place(std::string_view command) const override {
    if (command == "report") return CommandThread::Main;
    return tl::unexpected("Command " + std::string(command) + " not found");
  }

  CommandReply run(std::string_view, const json& arguments) noexcept override {
    report = arguments;
    g_idle_add(
        [](gpointer shell) {
          static_cast<WebViewShell*>(shell)->close();
          return G_SOURCE_REMOVE;
        },
        &shell_);
    return {true, "null"};
  }

  json report;

 private:
  WebViewShell& shell_;
};

TEST(WebViewPermissionsTest, ThePageGetsNoCameraMicrophoneLocationOrClipboard) {
  ShellSettings settings;
  settings.window = {"Permission check", 800, 600, 640, 480};
  settings.assets = testing::permission_page_assets();
  settings.content_security_policy = "default-src 'self'";
  auto shell = WebViewShell::create(settings);
  ASSERT_TRUE(shell) << shell.error();

  ReportChannel channel(**shell);
  testing::CloseWatchdog watchdog(**shell, std::chrono::seconds(60));
  (*shell)->serve(channel);
  (*shell)->run();
  ASSERT_FALSE(watchdog.fired()) << "the page never reported";

  EXPECT_EQ(channel.report, json::parse(R"({
    "camera": "refused: no media devices",
    "microphone": "refused: no media devices",
    "location": "refused: geolocation error 1",
    "clipboard": "refused: NotAllowedError",
    "pasteCommand": false
  })"))
      << channel.report.dump(2);
}

}  // namespace
}  // namespace tindlemarsh::shell
