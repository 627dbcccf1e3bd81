#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tindlemarsh::hosted {

// Bounds on a reply of the hosted service. Every real reply is far inside them; they keep a
// hostile or broken peer from making the program use memory and time without end.
inline constexpr std::size_t kMaximumReplyBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaximumReplyDepth = 64;

// The reply text as JSON, or a discarded value when it is not JSON or nests arrays and objects
// deeper than kMaximumReplyDepth. A reply that is too deep is refused before any of it is built.
nlohmann::json parse_reply(std::string_view text);

}  // namespace tindlemarsh::hosted
