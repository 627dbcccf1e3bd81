/*
 * Trims and measures UTF-8 text by code point, and builds from that the rule for optional text
 * fields. normalize_optional_text trims first, then treats nothing left as absent, and only then
 * applies the limit. Trimming returns a view into the caller's text, so that text must outlive the
 * view.
 */
#include "model/text_rules.h"

#include "support/utf8.h"

namespace tindlemarsh::model {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The character starting at `position`; a byte that starts no valid character counts as one
// character that is not white space.
support::Utf8Character character_at(std::string_view text, std::size_t position) {
  if (const auto character = support::decode_utf8(text.substr(position))) return *character;
  // The length of 1 keeps a forward scan moving past a bad byte.
  return {U'\uFFFD', 1};
}

// The start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // `end` must be above zero, or the subtraction wraps around.
  std::size_t start = end - 1;
  while (start > 0 && support::is_utf8_continuation(text[start])) --start;
  return start;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto character = character_at(text, begin);
    if (!is_white_space(character.code_point)) break;
    begin += character.length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` leaves an empty view for text that is all white space.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(character_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) {
    // Each code point has exactly one byte that is not a continuation: "é" takes two bytes and
    // counts once.
    if (!support::is_utf8_continuation(byte)) ++count;
  }
  return count;
}

tl::expected<std::optional<std::string>, std::string> normalize_optional_text(
    const std::optional<std::string>& value, std::size_t limit, std::string_view label) {
  if (!value) return std::optional<std::string>();
  const std::string_view trimmed = trim_unicode_white_space(*value);
  if (trimmed.empty()) return std::optional<std::string>();
  // Surrounding white space costs nothing, and a text of exactly `limit` code points passes.
  if (count_code_points(trimmed) > limit) {
    return tl::unexpected("Keep the " + std::string(label) + " under " + std::to_string(limit) +
                          " characters.");
  }
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace tindlemarsh::model
