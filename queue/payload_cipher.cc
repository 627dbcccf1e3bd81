/*
 * Seals and opens queue payloads with AES-GCM under a key fixed at creation. create() reports a
 * wrong key length as its own error, while failures in seal() and open() all give the same crypto
 * error, without telling which input was at fault. The caller must keep the nonce from seal() and
 * pass it to open() with the same associated data.
 */
#include "queue/payload_cipher.h"

#include "platform/aes_gcm.h"
#include "platform/random_source.h"

namespace tindlemarsh::queue {

// The header states these sizes without including the AES-GCM one; a mismatch stops the build.
static_assert(kQueueKeySize == platform::AesGcm::kKeySize);
static_assert(kNonceSize == platform::AesGcm::kNonceSize);
static_assert(kTagSize == platform::AesGcm::kTagSize);

struct PayloadCipher::State {
  platform::AesGcm cipher;
};

QueueResult<PayloadCipher> PayloadCipher::create(std::span<const std::uint8_t> key) {
  if (key.size() != kQueueKeySize) return tl::unexpected(QueueError::invalid_key_format());
  auto cipher = platform::AesGcm::create(key);
  if (!cipher) return tl::unexpected(QueueError::crypto());
  return PayloadCipher(std::make_unique<State>(State{std::move(*cipher)}));
}

PayloadCipher::PayloadCipher(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because unique_ptr can destroy a State only where that type is complete. A
// moved-from cipher has no state and must not seal or open.
PayloadCipher::PayloadCipher(PayloadCipher&&) noexcept = default;
PayloadCipher& PayloadCipher::operator=(PayloadCipher&&) noexcept = default;
PayloadCipher::~PayloadCipher() = default;

QueueResult<SealedPayload> PayloadCipher::seal(std::string_view plaintext,
                                               std::string_view associated_data) {
  SealedPayload sealed;
  sealed.nonce.resize(kNonceSize);
  // The resized nonce is all zeros until filled. Sealing after a failed fill could repeat a nonce
  // under one key, which breaks GCM.
  if (!platform::fill_random(sealed.nonce)) return tl::unexpected(QueueError::crypto());
  auto ciphertext = state_->cipher.seal(sealed.nonce, plaintext, associated_data);
  if (!ciphertext) return tl::unexpected(QueueError::crypto());
  sealed.ciphertext = std::move(*ciphertext);
  return sealed;
}

QueueResult<std::string> PayloadCipher::open(std::span<const std::uint8_t> nonce,
                                             std::span<const std::uint8_t> ciphertext,
                                             std::string_view associated_data) {
  auto plaintext = state_->cipher.open(nonce, ciphertext, associated_data);
  if (!plaintext) return tl::unexpected(QueueError::crypto());
  return std::move(*plaintext);
}

}  // namespace tindlemarsh::queue
