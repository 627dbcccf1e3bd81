#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "shell/answer_framing.h"
#include "shell/command_channel.h"
#include "shell/embedded_asset.h"
#include "shell/page_boundary.h"
#include "shell/task_pool.h"

namespace tindlemarsh::shell {

// What the page's side of the window needs of the web view; the WebView2 adapter gives it.
class WebViewPort {
 public:
  virtual ~WebViewPort() = default;
  // Sends a text to the page's message listeners; the web view's refusal as text.
  virtual tl::expected<void, std::string> post_text(std::wstring_view text) = 0;
  // Tells the worker that the window failed at something.
  virtual void show_failure(const std::string& text) = 0;
};

// The page in a WebView2 window, above the SDK: what it may show and load, and its command
// channel, whose answers are posted back as messages carrying the call's number. Runs on the
// window's thread, except the pool commands.
class WebViewPage {
 public:
  WebViewPage(std::span<const EmbeddedAsset> assets, std::string content_security_policy,
              WebViewPort& port, TaskPool::ToWindowThread to_window_thread);

  // From now on the page's messages reach `channel`, which must outlive this page.
  void serve(CommandChannel& channel) { channel_ = &channel; }

  bool may_show(std::wstring_view uri) const;
  tl::expected<PageAsset, AssetRefusal> asset(std::wstring_view uri,
                                              std::wstring_view method) const;

  // A message of the page, "<call> <message>" (see split_call); absent when it was not a string.
  // One without a call number cannot be answered and is dropped, nothing run.
  void receive(std::optional<std::wstring_view> message);

  // As TaskPool::stop_within.
  bool stop_within(std::chrono::milliseconds patience) { return pool_.stop_within(patience); }

 private:
  void answer(std::uint64_t call, const std::string& framed);

  const std::span<const EmbeddedAsset> assets_;
  const std::string content_security_policy_;
  WebViewPort& port_;
  CommandChannel* channel_ = nullptr;
  AnswerFraming framing_;
  TaskPool pool_;  // last: stopped before what its jobs use goes
};

// The headers of a served asset as WebView2 takes them: "Name: value" lines.
std::wstring response_headers(const PageAsset& asset);

}  // namespace tindlemarsh::shell
