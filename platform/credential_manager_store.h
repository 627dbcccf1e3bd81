#pragma once

#include <cstddef>

#include "platform/credential_store.h"

namespace tindlemarsh::platform {

// The largest secret written: Windows documents a blob limit that some systems (Wine) do not
// enforce, so the program keeps its own and refuses a larger secret itself.
inline constexpr std::size_t kMaximumCredentialBlobBytes = 512;

// Windows Credential Manager: one generic credential per (service, entry), targeted
// "<service>/<entry>", persisted for this user on this machine. Secrets are kept as their
// UTF-8 bytes.
class CredentialManagerStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override;
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view service, std::string_view entry) override;
};

}  // namespace tindlemarsh::platform
