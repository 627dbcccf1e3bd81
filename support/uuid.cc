/*
 * Converts UUIDs between sixteen bytes and text, and makes random ones. parse_uuid picks the form
 * by length alone and strips any wrapper, so one digit loop serves all the forms.
 */
#include "support/uuid.h"

#include "platform/random_source.h"

namespace tindlemarsh::support {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Indexes without bounds checks, so the caller must pass exactly 32 characters, or 36 when
// hyphenated.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid uuid;
  std::size_t position = 0;
  for (std::size_t byte = 0; byte < 16; ++byte) {
    // A hyphen is due before bytes 4, 6, 8 and 10, at text positions 8, 13, 18 and 23.
    if (hyphenated && (byte == 4 || byte == 6 || byte == 8 || byte == 10)) {
      if (text[position] != '-') return std::nullopt;
      ++position;
    }
    const int high = hex_value(text[position]);
    const int low = hex_value(text[position + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits "8f" give 8 * 16 + 15 = 143.
    uuid.bytes[byte] = static_cast<std::uint8_t>(high * 16 + low);
    position += 2;
  }
  return uuid;
}

}  // namespace

bool Uuid::is_nil() const {
  for (auto byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t byte = 0; byte < 16; ++byte) {
    if (byte == 4 || byte == 6 || byte == 8 || byte == 10) text.push_back('-');
    text.push_back(kDigits[bytes[byte] >> 4]);
    text.push_back(kDigits[bytes[byte] & 0x0f]);
  }
  return text;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      // The prefix is compared as is, so only lowercase matches, unlike the digits.
      if (text.substr(0, 9) != "urn:uuid:") return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

std::optional<Uuid> random_uuid_v4() {
  Uuid uuid;
  if (!platform::fill_random(uuid.bytes)) return std::nullopt;
  // The high half becomes the version and the low half stays random: 0xA7 becomes 0x47.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
  // The top two bits become 10, so 0xFF becomes 0xBF.
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
  return uuid;
}

}  // namespace tindlemarsh::support
