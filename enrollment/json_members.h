#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "support/uuid.h"

// Strict readers for one member of a JSON object, shared by the enrollment record and the hosted
// replies so that both accept exactly the same values. A required member that is missing, null or
// of another type is an error; an optional member that is missing or null is absent. The error is
// a short description for diagnosis and names the member, never its value.
namespace tindlemarsh::enrollment::json_members {

tl::expected<std::string, std::string> required_string(const nlohmann::json& object,
                                                       std::string_view name);
tl::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& object,
                                                                      std::string_view name);
tl::expected<bool, std::string> required_boolean(const nlohmann::json& object,
                                                 std::string_view name);
// Whole numbers within the signed 64-bit range; 1.0, 1e2 and 2^63 are all refused.
tl::expected<std::int64_t, std::string> required_integer(const nlohmann::json& object,
                                                         std::string_view name);
// A UUID text in any form support::parse_uuid accepts, in either letter case.
tl::expected<support::Uuid, std::string> required_uuid(const nlohmann::json& object,
                                                       std::string_view name);
// The member itself, which must be a JSON object.
tl::expected<const nlohmann::json*, std::string> required_object(const nlohmann::json& object,
                                                                 std::string_view name);

}  // namespace tindlemarsh::enrollment::json_members
