#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tindlemarsh::platform {

// AES-256-GCM through the system's cryptography: 32-byte key, 12-byte nonce, 16-byte tag
// appended to the ciphertext. The key schedule is built once; the key bytes are not kept.
// Not safe for concurrent use.
class AesGcm {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  // std::nullopt for a key that is not 32 bytes or that the system refuses.
  static std::optional<AesGcm> create(std::span<const std::uint8_t> key);

  AesGcm(AesGcm&&) noexcept;
  AesGcm& operator=(AesGcm&&) noexcept;
  ~AesGcm();

  // Ciphertext with the tag appended; std::nullopt when the nonce is not 12 bytes or the
  // system fails.
  std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> nonce,
                                                std::string_view plaintext,
                                                std::string_view associated_data);
  // std::nullopt for a malformed nonce or ciphertext and for a tag that does not verify.
  std::optional<std::string> open(std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> ciphertext,
                                  std::string_view associated_data);

 private:
  // Each system's own, called once the sizes are checked (aes_gcm.cc): a 32-byte key, a 12-byte
  // nonce, a ciphertext at least as long as its tag, every length within 32-bit counts.
  static std::optional<AesGcm> create_checked(std::span<const std::uint8_t> key);
  std::optional<std::vector<std::uint8_t>> seal_checked(std::span<const std::uint8_t> nonce,
                                                        std::string_view plaintext,
                                                        std::string_view associated_data);
  std::optional<std::string> open_checked(std::span<const std::uint8_t> nonce,
                                          std::span<const std::uint8_t> ciphertext,
                                          std::string_view associated_data);

  struct State;
  explicit AesGcm(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tindlemarsh::platform
