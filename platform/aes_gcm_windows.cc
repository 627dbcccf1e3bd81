/*
 * Implements the cipher with Windows' BCrypt interface. create_checked opens an AES provider,
 * switches it to GCM and makes a key handle that later operations share. Each seal or open
 * describes its nonce, associated data and tag in a mode_info structure, and BCrypt writes or
 * reads the tag through the pointer held there. Opening an empty message takes a separate path
 * that seals again and compares tags.
 */
#include "platform/aes_gcm.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/secure_memory.h"

namespace tindlemarsh::platform {

// Owns both handles. The key was made from the provider and is released first; the null checks
// cover a state that create_checked abandoned halfway.
struct AesGcm::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;

  ~State() {
    if (key != nullptr) BCryptDestroyKey(key);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

namespace {

// BCrypt takes its input through non-const pointers, hence the casts; the helpers are for data it
// only reads.
PUCHAR bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}
PUCHAR bytes(std::span<const std::uint8_t> data) { return const_cast<PUCHAR>(data.data()); }

// The nonce, associated data and tag of one GCM operation.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode_info(std::span<const std::uint8_t> nonce,
                                                std::string_view associated_data, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // The macro clears the structure and fills in its size and version, so it must run before the
  // fields are set.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  // Only pointers are stored, so the nonce, associated data and tag buffer must outlive the BCrypt
  // call that uses the result.
  info.pbNonce = bytes(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = associated_data.empty() ? nullptr : bytes(associated_data);
  info.cbAuthData = static_cast<ULONG>(associated_data.size());
  // Encryption writes the tag here and decryption reads the expected one from here.
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(AesGcm::kTagSize);
  return info;
}

}  // namespace

std::optional<AesGcm> AesGcm::create_checked(std::span<const std::uint8_t> key) {
  auto state = std::make_unique<State>();
  // The order matters: a key takes its chaining mode from the provider when it is generated, so
  // GCM has to be set first. If a step fails, the later ones are skipped and State releases what
  // was opened.
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          BCryptSetProperty(state->algorithm, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                            static_cast<ULONG>(sizeof(BCRYPT_CHAIN_MODE_GCM)), 0)) ||
      !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(state->algorithm, &state->key, nullptr, 0,
                                                 bytes(key), static_cast<ULONG>(key.size()), 0))) {
    return std::nullopt;
  }
  return AesGcm(std::move(state));
}

// Defined here because State is complete only in this place, and unique_ptr needs that to destroy
// it.
AesGcm::AesGcm(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesGcm::AesGcm(AesGcm&&) noexcept = default;
AesGcm& AesGcm::operator=(AesGcm&&) noexcept = default;
AesGcm::~AesGcm() = default;

std::optional<std::vector<std::uint8_t>> AesGcm::seal_checked(std::span<const std::uint8_t> nonce,
                                                              std::string_view plaintext,
                                                              std::string_view associated_data) {
  std::vector<std::uint8_t> ciphertext(plaintext.size() + kTagSize);
  // Points the tag just past the ciphertext, so BCrypt fills both parts of one buffer: 5 bytes of
  // plaintext put the tag at bytes 5 to 20.
  auto info = mode_info(nonce, associated_data, ciphertext.data() + plaintext.size());
  ULONG written = 0;
  // The separate IV argument stays null because GCM takes its nonce from `info`.
  if (!BCRYPT_SUCCESS(BCryptEncrypt(state_->key, plaintext.empty() ? nullptr : bytes(plaintext),
                                    static_cast<ULONG>(plaintext.size()), &info, nullptr, 0,
                                    plaintext.empty() ? nullptr : ciphertext.data(),
                                    static_cast<ULONG>(plaintext.size()), &written, 0)) ||
      written != plaintext.size()) {
    return std::nullopt;
  }
  return ciphertext;
}

std::optional<std::string> AesGcm::open_checked(std::span<const std::uint8_t> nonce,
                                                std::span<const std::uint8_t> ciphertext,
                                                std::string_view associated_data) {
  const std::size_t body_size = ciphertext.size() - kTagSize;
  if (body_size == 0) {
    // Wine's BCryptDecrypt does not check the tag when there is no ciphertext; the tag of an
    // empty message depends only on key, nonce and associated data, so it is made again here
    // and compared in constant time.
    const auto expected = seal(nonce, {}, associated_data);
    if (!expected || expected->size() != kTagSize) return std::nullopt;
    std::uint8_t difference = 0;
    // Gathers the differing bits of all 16 bytes without stopping early; the result is zero only
    // if every byte matches.
    for (std::size_t i = 0; i < kTagSize; ++i) difference |= (*expected)[i] ^ ciphertext[i];
    if (difference != 0) return std::nullopt;
    // An empty string means a verified empty message, which callers must tell apart from
    // std::nullopt.
    return std::string();
  }
  std::string plaintext(body_size, '\0');
  // The tag is the last 16 bytes of the input, directly after the body.
  auto info = mode_info(nonce, associated_data, bytes(ciphertext.subspan(body_size)));
  ULONG written = 0;
  // BCrypt checks the tag and reports STATUS_AUTH_TAG_MISMATCH.
  const NTSTATUS status = BCryptDecrypt(
      state_->key, bytes(ciphertext), static_cast<ULONG>(body_size), &info, nullptr, 0,
      reinterpret_cast<PUCHAR>(plaintext.data()), static_cast<ULONG>(body_size), &written, 0);
  if (!BCRYPT_SUCCESS(status) || written != body_size) {
    // The buffer may hold output whose tag did not verify, so it is wiped before being released.
    secure_zero(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace tindlemarsh::platform
