#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queue_error.h"

namespace tindlemarsh::queue {

inline constexpr std::size_t kQueueKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

struct SealedPayload {
  std::vector<std::uint8_t> nonce;
  // Ciphertext with the 16-byte tag appended.
  std::vector<std::uint8_t> ciphertext;
};

// AES-256-GCM with the queue key. The key schedule is built once; the key bytes are not kept.
// Not safe for concurrent use: the queue lock serialises every call.
class PayloadCipher {
 public:
  static QueueResult<PayloadCipher> create(std::span<const std::uint8_t> key);

  PayloadCipher(PayloadCipher&&) noexcept;
  PayloadCipher& operator=(PayloadCipher&&) noexcept;
  ~PayloadCipher();

  // Seals under a fresh random nonce.
  QueueResult<SealedPayload> seal(std::string_view plaintext, std::string_view associated_data);
  // Fails with QueueError::Crypto for a nonce that is not 12 bytes, a ciphertext shorter than
  // the tag, or a tag that does not verify.
  QueueResult<std::string> open(std::span<const std::uint8_t> nonce,
                                std::span<const std::uint8_t> ciphertext,
                                std::string_view associated_data);

 private:
  struct State;
  explicit PayloadCipher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tindlemarsh::queue
