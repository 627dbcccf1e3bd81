#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "hosted/device_enrollment.h"
#include "queue/event_lifecycle.h"
#include "runtime/record_worker_event.h"

namespace tindlemarsh::commands {

// Decoding failures carry the full shell text:
// "invalid args `{argument}` for command `{name}`: {reason}".
template <typename T>
using Decoded = tl::expected<T, std::string>;

Decoded<runtime::RecordWorkerEventInput> decode_record_input(const nlohmann::json& arguments,
                                                             std::string_view command);
Decoded<hosted::EnrollDeviceInput> decode_enroll_input(const nlohmann::json& arguments,
                                                       std::string_view command);
Decoded<queue::NetworkMode> decode_network_mode(const nlohmann::json& arguments,
                                                std::string_view command);
// The boolean under the key `enabled`.
Decoded<bool> decode_enabled(const nlohmann::json& arguments, std::string_view command);

// The reader's description of a value, as used in its messages: "integer `1`", "null", "map"…
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tindlemarsh::commands
