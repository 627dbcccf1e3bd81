#include "platform/webview/answer_framing.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tindlemarsh::platform {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at `at` (overlong forms, surrogates and values past
// U+10FFFF are not valid), or 0.
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(text[at + i])) return 0;
  }
  return length;
}

// Answers are mostly ASCII and may be tens of megabytes: what follows looks at them in blocks.
constexpr std::size_t kBlock = 4096;

// How many bytes from `at` on are ASCII, looked at eight at a time.
std::size_t ascii_run(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  while (at + sizeof(std::uint64_t) <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    at += sizeof word;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at - start;
}

// How many bytes the two texts share from their start.
std::size_t common_head(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t same = 0;
  while (same + kBlock <= shorter && std::memcmp(a.data() + same, b.data() + same, kBlock) == 0) {
    same += kBlock;
  }
  while (same < shorter && a[same] == b[same]) ++same;
  return same;
}

// How many bytes the two texts share at their end, at most `limit`.
std::size_t common_tail(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t same = 0;
  while (same + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - same - kBlock, b.data() + b.size() - same - kBlock,
                     kBlock) == 0) {
    same += kBlock;
  }
  while (same < limit && a[a.size() - same - 1] == b[b.size() - same - 1]) ++same;
  return same;
}

// Counts UTF-16 units of text already known to be valid UTF-8.
std::size_t units_of_valid(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!is_continuation(c)) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string plain_reply(CommandAnswer answer) {
  if (answer.ok) {
    answer.body.insert(0, R"({"ok":true,"value":)");
    answer.body.push_back('}');
    return std::move(answer.body);
  }
  return R"({"ok":false,"error":)" +
         nlohmann::json(answer.body)
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t ascii = ascii_run(text, at);
    units += ascii;
    at += ascii;
    if (at == text.size()) break;
    const std::size_t length = character_length(text, at);
    if (length == 0) return std::nullopt;
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

TextChange text_change(std::string_view held, std::string_view next) {
  const std::size_t shorter = std::min(held.size(), next.size());
  std::size_t head = common_head(held, next);
  const auto splits_character = [](std::string_view text, std::size_t at) {
    return at < text.size() && is_continuation(text[at]);
  };
  while (head > 0 && (splits_character(held, head) || splits_character(next, head))) --head;

  std::size_t tail = common_tail(held, next, shorter - head);
  while (tail > 0 && is_continuation(next[next.size() - tail])) --tail;

  const std::string_view kept_head = next.substr(0, head);
  return {units_of_valid(kept_head), units_of_valid(held.substr(0, held.size() - tail)),
          next.substr(head, next.size() - head - tail)};
}

std::string AnswerFraming::frame(CommandAnswer answer, std::optional<std::uint64_t> page_holds) {
  if (!answer.ok || answer.body.size() < kHeldFrom) return plain_reply(std::move(answer));

  std::optional<TextChange> change;
  std::size_t units = 0;
  if (held_ && page_holds == held_->id) {
    change = text_change(held_->text, answer.body);
    const auto middle_units = utf16_length(change->middle);
    if (!middle_units) return plain_reply(std::move(answer));
    units = change->head_units + *middle_units + (held_->units - change->tail_from_units);
  } else {
    const auto whole_units = utf16_length(answer.body);
    // Text the page would not read the same way goes as it is, and is not held.
    if (!whole_units) return plain_reply(std::move(answer));
    units = *whole_units;
  }

  // The page knows a held answer by how its reply begins: {"ok":true,"id":
  nlohmann::ordered_json header = {{"ok", true}, {"id", ++last_id_}, {"units", units}};
  if (change) {
    header["base"] = held_->id;
    header["head"] = change->head_units;
    header["tailFrom"] = change->tail_from_units;
  }
  const std::string_view sent = change ? change->middle : std::string_view(answer.body);
  std::string reply = header.dump();
  reply.reserve(reply.size() + 1 + sent.size());
  reply.push_back('\n');
  reply.append(sent);
  held_ = Held{last_id_, std::move(answer.body), units};
  return reply;
}

}  // namespace tindlemarsh::platform
