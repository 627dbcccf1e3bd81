#include "queue/queue_key.h"

#include <system_error>

#include "platform/identity.h"
#include "platform/random_source.h"
#include "platform/user_lock.h"
#include "queue/payload_cipher.h"
#include "support/base64.h"

namespace tindlemarsh::queue {
namespace {

// Stores a fresh key. Another copy of the program may store its own at the same moment (an
// older build, or one that takes no lock): only the key the store ends up holding is used.
QueueResult<std::string> create_key(platform::CredentialStore& store) {
  const auto service = platform::kCredentialService;
  platform::SecureBytes fresh(kQueueKeySize);
  if (!platform::fill_random(fresh.span())) return tl::unexpected(QueueError::crypto());
  std::string text = support::encode_base64(fresh.span());
  fresh.clear();
  auto written = store.write(service, kQueueKeyEntry, text);
  platform::secure_zero(text);
  if (!written) return tl::unexpected(QueueError::credential_vault(written.error()));

  auto stored = store.read(service, kQueueKeyEntry);
  if (!stored) return tl::unexpected(QueueError::credential_vault(stored.error()));
  if (!stored->has_value()) {
    return tl::unexpected(QueueError::credential_vault("The new key could not be read back."));
  }
  return std::move(**stored);
}

}  // namespace

QueueResult<platform::SecureBytes> load_or_create_queue_key(
    platform::CredentialStore& store, const std::filesystem::path& data_folder) {
  const auto service = platform::kCredentialService;
  auto stored = store.read(service, kQueueKeyEntry);
  std::optional<platform::UserLock> first_start;
  if (stored && !stored->has_value()) {
    // Two copies of the program on their first start would each create a key, and the later
    // would overwrite the one the earlier already seals events with: one creates it, and the
    // others wait for it and read it.
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error) return tl::unexpected(QueueError::directory(error.message()));
    auto locked = platform::UserLock::acquire("queue-key", data_folder);
    if (!locked) return tl::unexpected(QueueError::directory(locked.error()));
    first_start.emplace(std::move(*locked));
    stored = store.read(service, kQueueKeyEntry);
  }
  if (!stored) return tl::unexpected(QueueError::credential_vault(stored.error()));

  std::string text;
  if (stored->has_value()) {
    text = std::move(**stored);
    platform::secure_zero(**stored);
  } else {
    auto created = create_key(store);
    if (!created) return tl::unexpected(created.error());
    text = std::move(*created);
  }

  auto key = support::decode_base64_strict(text);
  platform::secure_zero(text);
  if (!key || key->size() != kQueueKeySize) return tl::unexpected(QueueError::invalid_key_format());
  return std::move(*key);
}

}  // namespace tindlemarsh::queue
