#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tindlemarsh::platform {

// Overwrites memory with zeros in a way the compiler may not drop.
void secure_zero(void* data, std::size_t size);
void secure_zero(std::string& text);

// Bytes that are zeroed before their memory is released. Neither copyable nor shared.
class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(std::size_t size) : bytes_(size) {}
  SecureBytes(const SecureBytes&) = delete;
  SecureBytes& operator=(const SecureBytes&) = delete;
  SecureBytes(SecureBytes&& other) noexcept;
  SecureBytes& operator=(SecureBytes&& other) noexcept;
  ~SecureBytes();

  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Zeroes the content and empties the buffer.
  void clear();

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tindlemarsh::platform
