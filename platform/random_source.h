#pragma once

#include <cstdint>
#include <span>

namespace tindlemarsh::platform {

// Fills the buffer from the system's cryptographic random source. Safe from any thread.
// Returns false when the source fails; the buffer content is then unspecified.
bool fill_random(std::span<std::uint8_t> buffer);

}  // namespace tindlemarsh::platform
