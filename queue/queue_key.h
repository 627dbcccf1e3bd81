#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/secure_memory.h"
#include "queue/queue_error.h"

namespace tindlemarsh::queue {

inline constexpr std::string_view kQueueKeyEntry = "local-queue-key-v1";

// Reads the queue key from the credential store, or creates and stores one on first use, under a
// lock in `data_folder` (created when missing) that every copy of the program shares; a new key
// is read back and the store's copy is used. A stored key that is not strict base64 of 32 bytes
// is an error and is never replaced.
QueueResult<platform::SecureBytes> load_or_create_queue_key(
    platform::CredentialStore& store, const std::filesystem::path& data_folder);

}  // namespace tindlemarsh::queue
