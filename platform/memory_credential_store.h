#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace tindlemarsh::platform {

// An in-memory credential store for tests, with switches that make each operation fail.
class MemoryCredentialStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override;
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view service, std::string_view entry) override;

  // Direct access for test set-up, bypassing the failure switches.
  void put(std::string_view service, std::string_view entry, std::string secret);
  std::optional<std::string> peek(std::string_view service, std::string_view entry) const;

  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure;
  std::optional<std::string> remove_failure;
  int write_count = 0;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
};

}  // namespace tindlemarsh::platform
