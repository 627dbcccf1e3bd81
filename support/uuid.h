#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tindlemarsh::support {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  bool is_nil() const;
  // Lowercase hyphenated 8-4-4-4-12 form.
  std::string to_string() const;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Accepts exactly four forms, hexadecimal digits in either case: 32 digits; hyphenated 8-4-4-4-12;
// hyphenated in braces; hyphenated behind "urn:uuid:".
std::optional<Uuid> parse_uuid(std::string_view text);

// A random version-4 UUID, or std::nullopt when the random source fails.
std::optional<Uuid> random_uuid_v4();

}  // namespace tindlemarsh::support
