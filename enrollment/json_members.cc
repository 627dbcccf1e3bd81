/*
 * Reads single members out of parsed JSON and turns each problem into an error text instead of an
 * exception. Every reader starts from present_member, which folds "missing" and "null" into one
 * null pointer, then checks the type before it takes the value. required_uuid builds on
 * required_string and passes its error on unchanged. The error texts come from two helpers, so
 * they name the member and the expected type but never the value found.
 */
#include "enrollment/json_members.h"

#include <limits>

namespace tindlemarsh::enrollment::json_members {
namespace {

// The member's value, or nullptr when it is missing or null.
const nlohmann::json* present_member(const nlohmann::json& object, std::string_view name) {
  // A value that is not an object counts as having no members, so the caller reports the member as
  // missing.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(name));
  if (found == object.end() || found->is_null()) return nullptr;
  // Points into the caller's object, so it is valid only while that object lives and is not
  // changed.
  return &*found;
}

std::string missing(std::string_view name) {
  return "member \"" + std::string(name) + "\" is missing";
}

// The expected part completes the sentence "is not ...", as in: member "version" is not a whole
// number.
std::string wrong_type(std::string_view name, std::string_view expected) {
  return "member \"" + std::string(name) + "\" is not " + std::string(expected);
}

}  // namespace

tl::expected<std::string, std::string> required_string(const nlohmann::json& object,
                                                       std::string_view name) {
  const auto* value = present_member(object, name);
  if (value == nullptr) return tl::unexpected(missing(name));
  if (!value->is_string()) return tl::unexpected(wrong_type(name, "a string"));
  // get_ref throws on any other type, so the is_string check has to come first.
  return value->get_ref<const std::string&>();
}

tl::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& object,
                                                                      std::string_view name) {
  const auto* value = present_member(object, name);
  // Absence is a success holding an empty optional, unlike the error below for a value of the
  // wrong type.
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return tl::unexpected(wrong_type(name, "a string or null"));
  return std::optional<std::string>(value->get_ref<const std::string&>());
}

tl::expected<bool, std::string> required_boolean(const nlohmann::json& object,
                                                 std::string_view name) {
  const auto* value = present_member(object, name);
  if (value == nullptr) return tl::unexpected(missing(name));
  if (!value->is_boolean()) return tl::unexpected(wrong_type(name, "a boolean"));
  return value->get<bool>();
}

tl::expected<std::int64_t, std::string> required_integer(const nlohmann::json& object,
                                                         std::string_view name) {
  const auto* value = present_member(object, name);
  if (value == nullptr) return tl::unexpected(missing(name));
  // The reader keeps negative whole numbers as signed and the others as unsigned; anything with a
  // fraction or exponent, or beyond 64 bits, arrives as a float and is refused.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    // A signed value already fits the result, so no range check is needed.
    return value->get<std::int64_t>();
  }
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775807 passes, while 9223372036854775808
    // is refused instead of turning negative.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return tl::unexpected(wrong_type(name, "within the signed 64-bit range"));
    }
    return static_cast<std::int64_t>(number);
  }
  return tl::unexpected(wrong_type(name, "a whole number"));
}

tl::expected<support::Uuid, std::string> required_uuid(const nlohmann::json& object,
                                                       std::string_view name) {
  auto text = required_string(object, name);
  if (!text) return tl::unexpected(text.error());
  auto uuid = support::parse_uuid(*text);
  if (!uuid) return tl::unexpected(wrong_type(name, "a UUID"));
  return *uuid;
}

// Returns a pointer into the given object, not a copy; the caller must keep that object alive
// while using it.
tl::expected<const nlohmann::json*, std::string> required_object(const nlohmann::json& object,
                                                                 std::string_view name) {
  const auto* value = present_member(object, name);
  if (value == nullptr) return tl::unexpected(missing(name));
  if (!value->is_object()) return tl::unexpected(wrong_type(name, "an object"));
  return value;
}

}  // namespace tindlemarsh::enrollment::json_members
