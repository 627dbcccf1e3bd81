/*
 * Carries a page's message from raw text to a framed answer. read_page_message() checks it and
 * asks the channel where the command runs; run_page_message() then runs it there and frames the
 * reply on the window's thread, which keeps AnswerFraming on one thread. For WebView2,
 * split_call() and posted_answer() take the call's number off the message and put it back on the
 * answer.
 */
#include "shell/page_channel.h"

namespace tindlemarsh::shell {

std::string channel_script() {
  const EmbeddedAsset* script = find_asset(page_channel_assets(), "/page-channel.js");
  if (script == nullptr) return {};
  // Damaged, it defines nothing: the page then says its channel is missing.
  return inflate_asset(*script).value_or(std::string());
}

namespace {

// A number the page names in its message: only a hint, so anything else means none.
std::optional<std::uint64_t> number_named(const nlohmann::json& message, const char* key) {
  // The parser marks only whole numbers without a minus as unsigned, so 3 is taken while -1, 1.5
  // and "3" count as none.
  auto found = message.find(key);
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

PageMessage read_page_message(std::optional<std::string_view> text, const CommandChannel& channel) {
  const auto malformed = [] { return tl::unexpected(std::string(kMalformedMessage)); };
  if (!text) return malformed();
  if (text->size() > kMaxMessageBytes) return tl::unexpected(std::string(kOversizedMessage));
  // Without exceptions, a syntax error gives a discarded value, which is not an object, so the
  // next check covers both cases.
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return malformed();
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return malformed();
  PageCall call;
  call.command = command->get<std::string>();
  auto place = channel.place(call.command);
  // The name is settled before the arguments are looked at, so an unknown command is reported as
  // such even when its arguments are wrong too.
  if (!place) return tl::unexpected(std::move(place.error()));
  call.thread = *place;
  auto arguments = parsed.find("args");
  if (arguments == parsed.end() || !arguments->is_object()) {
    return tl::unexpected("The arguments of " + call.command + " are not a JSON object.");
  }
  call.arguments = std::move(*arguments);
  call.page_holds = number_named(parsed, "holds");
  return call;
}

void run_page_message(PageMessage message, CommandChannel& channel, AnswerFraming& framing,
                      TaskPool& pool, std::function<void(std::string)> answer) {
  if (!message) {
    answer(framing.frame(CommandReply::failure(std::move(message.error())), std::nullopt));
    return;
  }
  PageCall call = std::move(*message);
  if (call.thread == CommandThread::Main) {
    // The command finishes before this returns, and the window's thread waits for it.
    answer(framing.frame(channel.run(call.command, call.arguments), call.page_holds));
    return;
  }
  // Framed on the window's thread too, against the base answer by then.
  pool.post([target = &channel, framing = &framing, call = std::move(call),
             answer = std::move(answer)]() mutable -> TaskPool::HandBack {
    // The channel and the framing are held by plain pointer, so both must outlive the posted work
    // and its hand-back.
    CommandReply reply = target->run(call.command, call.arguments);
    return [framing, page_holds = call.page_holds, answer = std::move(answer),
            reply = std::move(reply)]() mutable {
      answer(framing->frame(std::move(reply), page_holds));
    };
  });
}

std::optional<std::pair<std::uint64_t, std::string_view>> split_call(std::string_view text) {
  const std::size_t space = text.find(' ');
  // At most 19 digits: every such number fits.
  if (space == 0 || space == std::string_view::npos || space > 19) return std::nullopt;
  std::uint64_t call = 0;
  for (const char digit : text.substr(0, space)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // For "41 not json" this gives 4, then 4 * 10 + 1 = 41, and the message is "not json".
    call = call * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return std::pair{call, text.substr(space + 1)};
}

std::string posted_answer(std::uint64_t call, std::string_view framed) {
  std::string text = std::to_string(call);
  text += ' ';
  text += framed;
  return text;
}

}  // namespace tindlemarsh::shell
