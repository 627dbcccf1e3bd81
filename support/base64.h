#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/secure_memory.h"

namespace tindlemarsh::support {

// Standard base64 with "=" padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// Strict: canonical padding, no white space, zero trailing bits; std::nullopt otherwise. The
// bytes are wiped when dropped, since a key may be among them.
std::optional<platform::SecureBytes> decode_base64_strict(std::string_view text);

}  // namespace tindlemarsh::support
