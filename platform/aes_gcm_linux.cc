/*
 * Implements the cipher with OpenSSL's EVP interface. create_checked loads the key into one
 * context for each direction, and every later seal or open only supplies a new nonce to its
 * context. Each call changes the context it uses, so two calls in the same direction must not
 * overlap on one object.
 */
#include "platform/aes_gcm.h"

#include <openssl/evp.h>

#include "platform/secure_memory.h"

namespace tindlemarsh::platform {

// Owns both contexts. Freeing a null context does nothing, so a state left half built by a failed
// create_checked is released correctly.
struct AesGcm::State {
  EVP_CIPHER_CTX* encrypt = nullptr;
  EVP_CIPHER_CTX* decrypt = nullptr;

  ~State() {
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
  }
};

std::optional<AesGcm> AesGcm::create_checked(std::span<const std::uint8_t> key) {
  auto state = std::make_unique<State>();
  state->encrypt = EVP_CIPHER_CTX_new();
  state->decrypt = EVP_CIPHER_CTX_new();
  // The key is set now and the nonce left null until each operation. OpenSSL's default GCM nonce
  // length is 12 bytes, equal to kNonceSize, so no call to set the length is needed.
  if (state->encrypt == nullptr || state->decrypt == nullptr ||
      EVP_EncryptInit_ex(state->encrypt, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(state->decrypt, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return std::nullopt;
  }
  return AesGcm(std::move(state));
}

// The constructor and the special members are defined here because unique_ptr can destroy a State
// only where that type is complete.
AesGcm::AesGcm(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesGcm::AesGcm(AesGcm&&) noexcept = default;
AesGcm& AesGcm::operator=(AesGcm&&) noexcept = default;
AesGcm::~AesGcm() = default;

std::optional<std::vector<std::uint8_t>> AesGcm::seal_checked(std::span<const std::uint8_t> nonce,
                                                              std::string_view plaintext,
                                                              std::string_view associated_data) {
  EVP_CIPHER_CTX* ctx = state_->encrypt;
  // One buffer holds the result: 5 bytes of plaintext give 21, with the tag at offset 5.
  std::vector<std::uint8_t> ciphertext(plaintext.size() + kTagSize);
  // Receives the associated data's count first and is then overwritten by the plaintext's, so by
  // the final call it is the offset just past the ciphertext. A null output pointer is what marks
  // input as associated data, which must come before the text.
  int length = 0;
  int final_length = 0;
  // Re-initialising with only the nonce keeps the key schedule.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associated_data.data()),
                        static_cast<int>(associated_data.size())) != 1 ||
      EVP_EncryptUpdate(ctx, ciphertext.data(), &length,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx, ciphertext.data() + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          ciphertext.data() + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return ciphertext;
}

std::optional<std::string> AesGcm::open_checked(std::span<const std::uint8_t> nonce,
                                                std::span<const std::uint8_t> ciphertext,
                                                std::string_view associated_data) {
  // The size check in open keeps this from wrapping: 44 bytes of input leave a body of 28, and 16
  // leave 0.
  const std::size_t body_size = ciphertext.size() - kTagSize;
  std::string plaintext(body_size, '\0');
  EVP_CIPHER_CTX* ctx = state_->decrypt;
  // The expected tag has to be set before the final call, which compares it; the && chain stops at
  // the first step that fails.
  int length = 0;
  int final_length = 0;
  // The tag is checked in constant time by EVP_DecryptFinal_ex.
  const bool opened =
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associated_data.data()),
                        static_cast<int>(associated_data.size())) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                        ciphertext.data(), static_cast<int>(body_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(ciphertext.data() + body_size)) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plaintext.data()) + length,
                          &final_length) == 1;
  if (!opened) {
    // Decryption writes its output before the tag is verified, so the unverified bytes are wiped
    // and not left in freed memory.
    secure_zero(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace tindlemarsh::platform
