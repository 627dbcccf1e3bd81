/*
 * Wipes memory through libsodium's sodium_memzero, and SecureBytes builds on that to zero its
 * bytes on clearing, destruction and move assignment.
 */
#include "platform/secure_memory.h"

#include <sodium.h>

#include <utility>

namespace tindlemarsh::platform {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void secure_zero(std::string& text) { secure_zero(text.data(), text.size()); }

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  if (this != &other) {
    // Moving into the vector directly would release its old memory unwiped.
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecureBytes::~SecureBytes() { clear(); }

void SecureBytes::clear() {
  // Must precede bytes_.clear(), which sets the size to zero.
  secure_zero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace tindlemarsh::platform
