/*
 * Converts between bytes and padded base64 with libsodium, and accepts only the one spelling the
 * encoder itself would produce. Decoding checks length and characters first, then decodes, then
 * encodes the result again to compare it with the input.
 */
#include "support/base64.h"

#include <sodium.h>

#include <algorithm>

namespace tindlemarsh::support {
namespace {

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length libsodium gives counts a terminating NUL: three bytes need 5, and the text keeps 4.
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<platform::SecureBytes> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Counts at most two "=" at the end; one anywhere else fails the character check. In "QQ=A" the
  // padding is 0, so index 2 is refused.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_character(text[i])) return std::nullopt;
  }
  platform::SecureBytes decoded(text.size() / 4 * 3);
  std::size_t length = 0;
  // Empty text skips the decoder and gives an empty result, not std::nullopt.
  if (!text.empty() &&
      sodium_base642bin(decoded.span().data(), decoded.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // "QQ==" has room for 3 bytes and padding 2, so exactly 1 byte must come out.
  if (length != decoded.size() - padding) return std::nullopt;
  platform::SecureBytes exact(length);
  std::copy_n(decoded.span().begin(), exact.size(), exact.span().begin());
  // Re-encoding gives back the text only when the unused trailing bits were zero.
  std::string canonical = encode_base64(exact.span());
  const bool is_canonical = canonical == text;
  // The copy may spell out a key, and a plain string does not wipe itself.
  platform::secure_zero(canonical);
  if (!is_canonical) return std::nullopt;
  return exact;
}

}  // namespace tindlemarsh::support
