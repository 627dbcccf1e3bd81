#pragma once

#include "platform/credential_store.h"

namespace tindlemarsh::platform {

// The credential store of a Linux desktop: the Secret Service over D-Bus (GNOME Keyring,
// KeePassXC), through libsecret. Items carry the attributes "service" and "entry".
class SecretServiceStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override;
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view service, std::string_view entry) override;
};

}  // namespace tindlemarsh::platform
