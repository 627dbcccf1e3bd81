/*
 * Turns the web view's wide strings into narrow text for the shared page code, and its results
 * back again. A message is split into call number and command, run on the window's thread or the
 * pool, and answered through the port under the same number. Until serve() has named a channel,
 * messages are dropped.
 */
#include "shell/webview_page_windows.h"

#include "platform/system_text_windows.h"
#include "shell/page_channel.h"

namespace tindlemarsh::shell {
namespace {

constexpr std::size_t kPoolThreads = 4;

using platform::windows::narrow;
using platform::windows::widen;

}  // namespace

WebViewPage::WebViewPage(std::span<const EmbeddedAsset> assets, std::string content_security_policy,
                         WebViewPort& port, TaskPool::ToWindowThread to_window_thread)
    : assets_(assets),
      content_security_policy_(std::move(content_security_policy)),
      port_(port),
      pool_(kPoolThreads, std::move(to_window_thread)) {}

bool WebViewPage::may_show(std::wstring_view uri) const { return may_navigate(narrow(uri)); }

tl::expected<PageAsset, AssetRefusal> WebViewPage::asset(std::wstring_view uri,
                                                         std::wstring_view method) const {
  return page_asset(assets_, content_security_policy_, narrow(uri), narrow(method));
}

void WebViewPage::receive(std::optional<std::wstring_view> message) {
  if (!message || channel_ == nullptr) return;
  const std::string text = narrow(*message);
  const auto call = split_call(text);
  if (!call) return;
  // The callback keeps its own copy of the number because a pool command answers after receive has
  // returned.
  run_page_message(read_page_message(call->second, *channel_), *channel_, framing_, pool_,
                   [this, number = call->first](std::string framed) { answer(number, framed); });
}

void WebViewPage::answer(std::uint64_t call, const std::string& framed) {
  auto posted = port_.post_text(widen(posted_answer(call, framed)));
  if (!posted) port_.show_failure(posted.error());
}

std::wstring response_headers(const PageAsset& asset) {
  std::wstring headers;
  for (const auto& [name, value] : asset.headers) {
    // The break goes before each header but the first, so none trails: A=1 and B=2 give "A:
    // 1\r\nB: 2", and no headers give an empty string.
    if (!headers.empty()) headers += L"\r\n";
    headers += widen(name) + L": " + widen(value);
  }
  return headers;
}

}  // namespace tindlemarsh::shell
