/*
 * Keeps secrets in a map under the pair of service and entry, with one mutex held through each
 * call. read(), write() and remove() look at their own failure switch first and return its text
 * without touching the map. put() and peek() ignore the switches, so a test can prepare and
 * inspect entries while failures are on.
 */
#include "platform/memory_credential_store.h"

namespace tindlemarsh::platform {

tl::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read(
    std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (read_failure) return tl::unexpected(*read_failure);
  auto found = entries_.find(Key(service, entry));
  // A missing entry is a success that holds nothing, distinct from a failed read.
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

tl::expected<void, std::string> MemoryCredentialStore::write(std::string_view service,
                                                             std::string_view entry,
                                                             std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (write_failure) return tl::unexpected(*write_failure);
  // Counts only writes that reach the map: a failing one has returned above, and put() does not
  // count.
  ++write_count;
  entries_[Key(service, entry)] = std::string(secret);
  return {};
}

tl::expected<void, std::string> MemoryCredentialStore::remove(std::string_view service,
                                                              std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (remove_failure) return tl::unexpected(*remove_failure);
  // Erasing an absent key does nothing, so removing twice succeeds.
  entries_.erase(Key(service, entry));
  return {};
}

void MemoryCredentialStore::put(std::string_view service, std::string_view entry,
                                std::string secret) {
  std::lock_guard lock(mutex_);
  entries_[Key(service, entry)] = std::move(secret);
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service,
                                                       std::string_view entry) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(Key(service, entry));
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tindlemarsh::platform
