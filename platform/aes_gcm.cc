/*
 * Checks sizes before handing over to the system's own cipher code. The *_checked methods rely on
 * these checks and do not repeat them, so they should be reached only through here or with sizes
 * already known to be right.
 */
#include "platform/aes_gcm.h"

#include <climits>

namespace tindlemarsh::platform {
namespace {

// Both systems' ciphers count lengths in 32 bits.
bool fits(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::optional<AesGcm> AesGcm::create(std::span<const std::uint8_t> key) {
  if (key.size() != kKeySize) return std::nullopt;
  return create_checked(key);
}

std::optional<std::vector<std::uint8_t>> AesGcm::seal(std::span<const std::uint8_t> nonce,
                                                      std::string_view plaintext,
                                                      std::string_view associated_data) {
  if (nonce.size() != kNonceSize || !fits(plaintext.size()) || !fits(associated_data.size())) {
    return std::nullopt;
  }
  return seal_checked(nonce, plaintext, associated_data);
}

std::optional<std::string> AesGcm::open(std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> ciphertext,
                                        std::string_view associated_data) {
  // A ciphertext of exactly 16 bytes is valid and holds an empty message; anything shorter would
  // make the body size, length minus tag, wrap around in open_checked.
  if (nonce.size() != kNonceSize || ciphertext.size() < kTagSize || !fits(ciphertext.size()) ||
      !fits(associated_data.size())) {
    return std::nullopt;
  }
  return open_checked(nonce, ciphertext, associated_data);
}

}  // namespace tindlemarsh::platform
