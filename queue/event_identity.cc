#include "queue/event_identity.h"

#include <algorithm>

namespace tindlemarsh::queue {

std::string event_id_digits(const support::Uuid& event_id) {
  std::string digits = event_id.to_string();
  std::erase(digits, '-');
  return digits;
}

std::string stored_event_id_digits(std::string_view stored) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  // As replace() does, each prefix is taken out of the stored text once, then the marks.
  std::string digits;
  digits.reserve(stored.size());
  for (std::size_t at = 0; at < stored.size();) {
    if (stored.substr(at, kUrnPrefix.size()) == kUrnPrefix) {
      at += kUrnPrefix.size();
      continue;
    }
    const char c = stored[at++];
    if (c == '{' || c == '}' || c == '-') continue;
    // SQLite's lower() changes ASCII letters only.
    digits.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return digits;
}

std::string canonical_event_id(std::string_view stored) {
  const auto uuid = support::parse_uuid(stored);
  return uuid ? uuid->to_string() : std::string(stored);
}

}  // namespace tindlemarsh::queue
