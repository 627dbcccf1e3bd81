#include "queue/queue_key.h"

#include "platform/base64.h"
#include "platform/identity.h"
#include "platform/random_source.h"
#include "platform/user_lock.h"
#include "queue/payload_cipher.h"

namespace tindlemarsh::queue {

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
    text = platform::encode_base64(fresh.span());
    if (auto written = store.write(service, kQueueKeyEntry, text); !written) {
      platform::secure_zero(text);
      return tl::unexpected(QueueError::credential_vault(written.error()));
    }
  }

  auto key = platform::decode_base64_strict(text);
  platform::secure_zero(text);
  if (!key || key->size() != kQueueKeySize) return tl::unexpected(QueueError::invalid_key_format());
  return std::move(*key);
}

}  // namespace tindlemarsh::queue
