#include "queue/event_identity.h"

#include <algorithm>

namespace tindlemarsh::queue {

std::string event_id_digits(const platform::Uuid& event_id) {
  std::string digits = event_id.to_string();
  std::erase(digits, '-');
  return digits;
}

std::string canonical_event_id(std::string_view stored) {
  const auto uuid = platform::parse_uuid(stored);
  return uuid ? uuid->to_string() : std::string(stored);
}

}  // namespace tindlemarsh::queue
