/*
 * Fills the buffer from OpenSSL's generator, refusing sizes above INT_MAX because RAND_bytes takes
 * its length as an int.
 */
#include "platform/random_source.h"

#include <openssl/rand.h>

#include <climits>

namespace tindlemarsh::platform {

bool fill_random(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return true;
  if (buffer.size() > static_cast<std::size_t>(INT_MAX)) return false;
  return RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
}

}  // namespace tindlemarsh::platform
