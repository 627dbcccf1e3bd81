#include "shell/text_change.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/utf8.h"

namespace tindlemarsh::shell {
namespace {

using support::is_utf8_continuation;

// The length of the valid UTF-8 character at `at`, or 0.
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto character = support::decode_utf8(text.substr(at));
  return character ? character->length : 0;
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
  while (same + kBlock <= limit && std::memcmp(a.data() + a.size() - same - kBlock,
                                               b.data() + b.size() - same - kBlock, kBlock) == 0) {
    same += kBlock;
  }
  while (same < limit && a[a.size() - same - 1] == b[b.size() - same - 1]) ++same;
  return same;
}

// Bytes at the same address are the same bytes of one shared buffer: they agree unread.
std::size_t common_head(const support::PiecedText& a, const support::PiecedText& b) {
  const auto pa = a.pieces();
  const auto pb = b.pieces();
  std::size_t ia = 0, ib = 0, oa = 0, ob = 0, same = 0;
  while (ia < pa.size() && ib < pb.size()) {
    const std::string_view x = pa[ia].text.substr(oa);
    const std::string_view y = pb[ib].text.substr(ob);
    const std::size_t n = std::min(x.size(), y.size());
    const std::size_t agree =
        x.data() == y.data() ? n : common_head(x.substr(0, n), y.substr(0, n));
    same += agree;
    if (agree < n) break;
    oa += n;
    ob += n;
    if (oa == pa[ia].text.size()) ++ia, oa = 0;
    if (ob == pb[ib].text.size()) ++ib, ob = 0;
  }
  return same;
}

std::size_t common_tail(const support::PiecedText& a, const support::PiecedText& b,
                        std::size_t limit) {
  const auto pa = a.pieces();
  const auto pb = b.pieces();
  // Pieces still to look at, and how much of the last of them.
  std::size_t ia = pa.size(), ib = pb.size(), la = 0, lb = 0, same = 0;
  while (same < limit) {
    while (la == 0 && ia > 0) la = pa[--ia].text.size();
    while (lb == 0 && ib > 0) lb = pb[--ib].text.size();
    if (la == 0 || lb == 0) break;
    const std::size_t n = std::min({la, lb, limit - same});
    const std::string_view x = pa[ia].text.substr(la - n, n);
    const std::string_view y = pb[ib].text.substr(lb - n, n);
    const std::size_t agree = x.data() == y.data() ? n : common_tail(x, y, n);
    same += agree;
    if (agree < n) break;
    la -= n;
    lb -= n;
  }
  return same;
}

// Calls `visit` with the text's bytes from `from` to `to`, a piece at a time.
template <typename Visit>
void each_part(const support::PiecedText& text, std::size_t from, std::size_t to, Visit visit) {
  std::size_t start = 0;
  for (const auto& piece : text.pieces()) {
    if (start >= to) break;
    const std::size_t end = start + piece.text.size();
    if (end > from) {
      const std::size_t first = std::max(from, start) - start;
      visit(piece.text.substr(first, std::min(to, end) - start - first));
    }
    start = end;
  }
}

char byte_at(const support::PiecedText& text, std::size_t at) {
  char found = 0;
  each_part(text, at, at + 1, [&](std::string_view part) { found = part[0]; });
  return found;
}

std::string slice(const support::PiecedText& text, std::size_t from, std::size_t to) {
  std::string out;
  out.reserve(to - from);
  each_part(text, from, to, [&](std::string_view part) { out.append(part); });
  return out;
}

// The UTF-16 units of valid `text` (of `units` in all) before byte `at`, counted over the
// shorter side of the cut.
std::size_t units_before(const support::PiecedText& text, std::size_t units, std::size_t at) {
  std::size_t counted = 0;
  const auto count = [&](std::string_view part) { counted += utf16_length_of_valid(part); };
  if (at <= text.size() / 2) {
    each_part(text, 0, at, count);
    return counted;
  }
  each_part(text, at, text.size(), count);
  return units - counted;
}

}  // namespace

std::size_t utf16_length_of_valid(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t ascii = ascii_run(text, at);
    units += ascii;
    at += ascii;
    for (; at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80; ++at) {
      if (!is_utf8_continuation(text[at]))
        units += static_cast<unsigned char>(text[at]) >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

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

std::optional<std::size_t> pieced_utf16_length(const support::PiecedText& text) {
  std::size_t units = 0;
  for (const auto& piece : text.pieces()) {
    const auto piece_units = utf16_length(piece.text);
    // A piece may end inside a character: then the whole text is read as one.
    if (!piece_units) return utf16_length(text.joined());
    units += *piece_units;
  }
  return units;
}

TextChange text_change(const support::PiecedText& base, std::size_t base_units,
                       const support::PiecedText& next, std::size_t head_at_most) {
  const std::size_t shorter = std::min(base.size(), next.size());
  std::size_t head = std::min(common_head(base, next), head_at_most);
  const auto splits_character = [](const support::PiecedText& text, std::size_t at) {
    return at < text.size() && is_utf8_continuation(byte_at(text, at));
  };
  while (head > 0 && (splits_character(base, head) || splits_character(next, head))) --head;

  std::size_t tail = common_tail(base, next, shorter - head);
  while (tail > 0 && is_utf8_continuation(byte_at(next, next.size() - tail))) --tail;

  return {units_before(base, base_units, head), units_before(base, base_units, base.size() - tail),
          slice(next, head, next.size() - tail)};
}

}  // namespace tindlemarsh::shell
