#include "model/text_rules.h"

#include <cstdint>

namespace tindlemarsh::model {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `position`; returns its length in bytes.
std::size_t decode_at(std::string_view text, std::size_t position, char32_t& code_point) {
  const auto lead = static_cast<std::uint8_t>(text[position]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
    code_point = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else {
    code_point = lead;
    return 1;
  }
  if (position + length > text.size()) {
    length = text.size() - position;
  }
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<std::uint8_t>(text[position + i]) & 0x3F);
  }
  return length;
}

// The start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    char32_t c = 0;
    decode_at(text, start, c);
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) {
    if ((static_cast<std::uint8_t>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

tl::expected<std::optional<std::string>, std::string> normalize_optional_text(
    const std::optional<std::string>& value, std::size_t limit, std::string_view label) {
  if (!value) return std::optional<std::string>();
  const std::string_view trimmed = trim_unicode_white_space(*value);
  if (trimmed.empty()) return std::optional<std::string>();
  if (count_code_points(trimmed) > limit) {
    return tl::unexpected("Keep the " + std::string(label) + " under " + std::to_string(limit) +
                          " characters.");
  }
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace tindlemarsh::model
