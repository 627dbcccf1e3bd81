#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tindlemarsh::support {

struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;  // in bytes, 1 to 4
};

// The character at the start of `text` when it is valid UTF-8: no overlong form, no surrogate,
// nothing past U+10FFFF, nothing cut short. std::nullopt otherwise, and for empty text.
std::optional<Utf8Character> decode_utf8(std::string_view text);

// A byte that continues a character (10xxxxxx) rather than starting one.
inline bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace tindlemarsh::support
