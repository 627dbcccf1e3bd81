#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/pieced_text.h"

// Texts as the page holds them (UTF-16) and how one differs from the next.
namespace tindlemarsh::shell {

// What a text is to the page: its length in UTF-16 units, or none when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);
// The same for a text in pieces, without joining them where each piece is whole.
std::optional<std::size_t> pieced_utf16_length(const support::PiecedText& text);
// The UTF-16 units of bytes of valid UTF-8, however a cut falls: each character counts at its
// first byte.
std::size_t utf16_length_of_valid(std::string_view text);

// `next` told as a change to `base` (valid UTF-8 of `base_units` UTF-16 units): the page keeps
// the first `head_units` units of the base text, then `middle`, then the base text from unit
// `tail_from_units` on. The cuts fall between whole characters, the head within the first
// `head_at_most` bytes. Pieces the two texts share are known to agree without being read, so the
// cost follows what changed, not the length.
struct TextChange {
  std::size_t head_units = 0;
  std::size_t tail_from_units = 0;
  std::string middle;
};
TextChange text_change(const support::PiecedText& base, std::size_t base_units,
                       const support::PiecedText& next,
                       std::size_t head_at_most = std::string_view::npos);

}  // namespace tindlemarsh::shell
