#include "shell/page_channel.h"

namespace tindlemarsh::shell {
namespace {

// Each defines post(message, call): a promise of the answer's text.
constexpr std::string_view kWebKitTransport = R"JS(
  const handler = window.webkit.messageHandlers.tindlemarsh;
  const send = handler.postMessage.bind(handler);
  const post = (message) => send(message);
)JS";

// Each message goes out as "<call> <message>"; answers arrive as messages of their own,
// "<call> <answer>", and settle the call of that number.
constexpr std::string_view kWebView2Transport = R"JS(
  const webview = window.chrome.webview;
  const send = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const Settling = Promise;
  const cut = Function.prototype.call.bind(String.prototype.slice);
  const find = Function.prototype.call.bind(String.prototype.indexOf);
  const waiting = Object.create(null);
  listen('message', (event) => {
    const text = event.data;
    if (typeof text !== 'string') return;
    const space = find(text, ' ');
    if (space < 1) return;
    const call = cut(text, 0, space);
    const settle = waiting[call];
    if (settle === undefined) return;
    delete waiting[call];
    settle(cut(text, space + 1));
  });
  const post = (message, call) =>
    new Settling((resolve) => {
      waiting[call] = resolve;
      try {
        send(`${call} ${message}`);
      } catch (error) {
        delete waiting[call];
        throw error;
      }
    });
)JS";

// Defined before any page script and frozen, so the page cannot replace or bend it. Everything
// it uses is taken now, before the page could change it. Answers arrive as the texts that
// answer_framing.h describes, so a refusal reaches the page as the plain message string rather
// than an Error. The newest large answer is kept, and any named by a call still waiting, so that
// the next one can come as its change.
constexpr std::string_view kChannelCore = R"JS(  const { parse, stringify } = JSON;
  const method = (owner, name) => Function.prototype.call.bind(owner[name]);
  const slice = method(String.prototype, 'slice');
  const indexOf = method(String.prototype, 'indexOf');
  const then = method(Promise.prototype, 'then');
  const concat = method(Array.prototype, 'concat');
  const { isArray } = Array;
  const broken = 'The command channel of the desktop program did not answer.';
  const heldPrefix = '{"ok":true,"id":';
  const held = Object.create(null);
  let newest = null;
  const name = (id) => {
    if (id !== null) held[id].calls += 1;
    return id;
  };
  const release = (id) => {
    if (id !== null) held[id].calls -= 1;
    for (const key in held) {
      if (held[key].calls === 0 && key !== String(newest)) delete held[key];
    }
  };
  const parsed = (text) => {
    try {
      return parse(text);
    } catch {
      throw broken;
    }
  };
  const readHeld = (text, named) => {
    const end = indexOf(text, '\n');
    if (end < 0) throw broken;
    const header = parsed(slice(text, 0, end));
    let whole = slice(text, end + 1);
    if (header.base !== undefined) {
      if (header.base !== named || held[named] === undefined) throw broken;
      const base = held[named].text;
      whole = slice(base, 0, header.head) + whole + slice(base, header.tailFrom);
    }
    if (whole.length !== header.units) throw broken;
    let value;
    if (header.listFrom !== undefined) {
      // The held answer's items end the list as they were: only the new ones are parsed.
      const kept = header.base === undefined ? undefined : held[named].list;
      if (kept === undefined) throw broken;
      value = parsed(slice(whole, 0, header.listNewTo) + slice(whole, header.listTo));
      if (value === null || typeof value !== 'object' || !isArray(value[header.list])) throw broken;
      value[header.list] = concat(value[header.list], kept);
    } else {
      value = parsed(whole);
    }
    if (newest === null || header.id > newest) {
      const list = header.list === undefined ? undefined : value[header.list];
      // A copy, so that a caller changing the list it was given changes nothing held.
      held[header.id] = { text: whole, calls: 0, list: isArray(list) ? concat([], list) : undefined };
      newest = header.id;
    }
    return value;
  };
  const read = (text, named) => {
    if (typeof text === 'string' && slice(text, 0, heldPrefix.length) === heldPrefix) {
      return readHeld(text, named);
    }
    const answer = parsed(text);
    if (answer === null || typeof answer !== 'object') throw broken;
    if (answer.ok === true) return answer.value;
    throw String(answer.error);
  };
  let calls = 0;
  const invoke = (command, args) => {
    const named = name(newest);
    const call = calls;
    calls += 1;
    let message;
    try {
      message = stringify({ command, args: args === undefined ? {} : args, holds: named });
    } catch {
      release(named);
      return Promise.reject(`The arguments of ${String(command)} cannot be sent as JSON.`);
    }
    return then(
      post(message, call),
      (text) => {
        try {
          return read(text, named);
        } finally {
          release(named);
        }
      },
      () => {
        release(named);
        throw broken;
      },
    );
  };
  Object.defineProperty(window, 'tindlemarshIpc', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
)JS";

}  // namespace

std::string channel_script(PageTransport transport) {
  std::string script = "(() => {\n  'use strict';";
  script += transport == PageTransport::WebKit ? kWebKitTransport : kWebView2Transport;
  script += kChannelCore;
  return script;
}

namespace {

// A number the page names in its message: only a hint, so anything else means none.
std::optional<std::uint64_t> number_named(const nlohmann::json& message, const char* key) {
  auto found = message.find(key);
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

PageMessage read_page_message(std::optional<std::string_view> text, const CommandChannel& channel) {
  const auto malformed = [] { return tl::unexpected(std::string(kMalformedMessage)); };
  if (!text) return malformed();
  if (text->size() > kMaxMessageBytes) return tl::unexpected(std::string(kOversizedMessage));
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return malformed();
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return malformed();
  PageCall call;
  call.command = command->get<std::string>();
  auto place = channel.place(call.command);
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
    answer(framing.frame(channel.run(call.command, call.arguments), call.page_holds));
    return;
  }
  // Framed on the window's thread too, against the base answer by then.
  pool.post([target = &channel, framing = &framing, call = std::move(call),
             answer = std::move(answer)]() mutable -> TaskPool::HandBack {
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
