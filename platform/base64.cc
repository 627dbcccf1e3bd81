/*
 * Turns bytes into Base64 text and back with OpenSSL's block functions. Decoding checks length and
 * alphabet first, cuts off the bytes that padding adds, and accepts the text only if encoding the
 * result gives it back.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tindlemarsh::platform {
namespace {

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // Every started group of three bytes takes four characters: 4 bytes need 4 * (6 / 3) = 8. The
  // null that EVP_EncodeBlock adds falls on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<SecureBytes> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock would pass over white space at the ends, so the characters are checked here.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_character(text[i])) return std::nullopt;
  }
  SecureBytes decoded(text.size() / 4 * 3);
  if (!text.empty() &&
      EVP_DecodeBlock(decoded.span().data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size())) < 0) {
    return std::nullopt;
  }
  // The decoder counts padding as zero bytes: "QQ==" gives 3 bytes, of which 3 - 2 = 1 is content.
  SecureBytes exact(decoded.size() - padding);
  std::copy_n(decoded.span().begin(), exact.size(), exact.span().begin());
  // Re-encoding gives back the text only when the unused trailing bits were zero.
  std::string canonical = encode_base64(exact.span());
  // "QQ==" and "QR==" both decode to the byte 0x41, but only the first comes back unchanged.
  const bool is_canonical = canonical == text;
  // Wiped before either return, because this copy reveals the decoded bytes.
  secure_zero(canonical);
  if (!is_canonical) return std::nullopt;
  return exact;
}

}  // namespace tindlemarsh::platform
