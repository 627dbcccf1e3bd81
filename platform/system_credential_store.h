#pragma once

#include <memory>

#include "platform/credential_store.h"

namespace tindlemarsh::platform {

// The operating system's credential store: the Secret Service on Linux, Credential Manager on
// Windows.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace tindlemarsh::platform
