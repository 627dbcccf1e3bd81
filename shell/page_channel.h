#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "shell/answer_framing.h"
#include "shell/command_channel.h"
#include "shell/embedded_asset.h"
#include "shell/task_pool.h"

namespace tindlemarsh::shell {

// The page's half of the command channel (the interface's ui/src/channel), embedded at build time.
std::span<const EmbeddedAsset> page_channel_assets();

// The script that defines `window.tindlemarshIpc` before any page script runs, over whichever
// messaging the web view gives the page: WebKit answers each message itself; WebView2 answers
// with a message of its own, carrying the call's number.
std::string channel_script();

inline constexpr std::string_view kMalformedMessage = "The command message is malformed.";
inline constexpr std::string_view kOversizedMessage = "The command message is too large.";
// No command takes arguments near this size: anything larger is refused unread.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// A message of the page that names a command the channel knows, with its arguments.
struct PageCall {
  std::string command;
  CommandThread thread = CommandThread::Main;
  nlohmann::json arguments;
  std::optional<std::uint64_t> page_holds;  // the base answer the page holds, a hint only
};

// The command to run, or the text that refuses the message.
using PageMessage = tl::expected<PageCall, std::string>;

// Reads a message of the page: `text` is absent when the page sent something other than a
// string. Nothing runs here.
PageMessage read_page_message(std::optional<std::string_view> text, const CommandChannel& channel);

// Runs what read_page_message() read and answers it through `answer`, framed: a refusal and a
// window-thread command at once, a pool command from its hand-back, on the window's thread. The
// answer travels to the pool and back, so what it holds is released on the window's thread.
void run_page_message(PageMessage message, CommandChannel& channel, AnswerFraming& framing,
                      TaskPool& pool, std::function<void(std::string)> answer);

// A WebView2 message is "<call> <message>", so that even a message that cannot be read is
// answered: the call's number and the message, or none when the text does not start so.
std::optional<std::pair<std::uint64_t, std::string_view>> split_call(std::string_view text);

// The text of a WebView2 answer to call `call`: "<call> <answer>".
std::string posted_answer(std::uint64_t call, std::string_view framed);

}  // namespace tindlemarsh::shell
