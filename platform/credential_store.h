#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tindlemarsh::platform {

// A text secret per (service, entry), kept by the operating system. Errors are the store's own
// texts. Implementations must be safe to call from any thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, std::nullopt when no such entry exists, or the store's error text.
  virtual tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                                     std::string_view entry) = 0;
  // Creates or overwrites the entry.
  virtual tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                                std::string_view secret) = 0;
  // Deletes the entry; a missing entry is not an error.
  virtual tl::expected<void, std::string> remove(std::string_view service,
                                                 std::string_view entry) = 0;
};

}  // namespace tindlemarsh::platform
