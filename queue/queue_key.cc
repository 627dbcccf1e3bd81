#include "queue/queue_key.h"

#include <openssl/evp.h>

#include "platform/identity.h"
#include "platform/random_source.h"
#include "platform/user_lock.h"
#include "queue/payload_cipher.h"

namespace tindlemarsh::queue {
namespace {

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::optional<platform::SecureBytes> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_character(text[i])) return std::nullopt;
  }
  platform::SecureBytes decoded(text.size() / 4 * 3);
  if (!text.empty() &&
      EVP_DecodeBlock(decoded.span().data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size())) < 0) {
    return std::nullopt;
  }
  platform::SecureBytes exact(decoded.size() - padding);
  std::copy_n(decoded.span().begin(), exact.size(), exact.span().begin());
  // Re-encoding gives back the text only when the unused trailing bits were zero.
  std::string canonical = encode_base64(exact.span());
  const bool is_canonical = canonical == text;
  platform::secure_zero(canonical);
  if (!is_canonical) return std::nullopt;
  return exact;
}

QueueResult<platform::SecureBytes> load_or_create_queue_key(platform::CredentialStore& store) {
  const auto service = platform::kCredentialService;
  auto stored = store.read(service, kQueueKeyEntry);
  std::optional<platform::UserLock> first_start;
  if (stored && !stored->has_value()) {
    // Two copies of the program on their first start would each create a key, and the later
    // would overwrite the one the earlier already seals events with: one creates it, and the
    // others wait for it and read it.
    first_start.emplace("queue-key");
    stored = store.read(service, kQueueKeyEntry);
  }
  if (!stored) return tl::unexpected(QueueError::credential_vault(stored.error()));

  std::string text;
  if (stored->has_value()) {
    text = std::move(**stored);
    platform::secure_zero(**stored);
  } else {
    platform::SecureBytes fresh(kQueueKeySize);
    if (!platform::fill_random(fresh.span())) return tl::unexpected(QueueError::crypto());
    text = encode_base64(fresh.span());
    if (auto written = store.write(service, kQueueKeyEntry, text); !written) {
      platform::secure_zero(text);
      return tl::unexpected(QueueError::credential_vault(written.error()));
    }
  }

  auto key = decode_base64_strict(text);
  platform::secure_zero(text);
  if (!key || key->size() != kQueueKeySize) return tl::unexpected(QueueError::invalid_key_format());
  return std::move(*key);
}

}  // namespace tindlemarsh::queue
