#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/secure_memory.h"
#include "queue/queue_error.h"

namespace tindlemarsh::queue {

inline constexpr std::string_view kQueueKeyEntry = "local-queue-key-v1";

// Reads the queue key from the credential store, or creates and stores one on first use. A
// stored key that is not strict base64 of 32 bytes is an error and is never replaced.
QueueResult<platform::SecureBytes> load_or_create_queue_key(platform::CredentialStore& store);

}  // namespace tindlemarsh::queue
