/*
 * Turns a command's JSON arguments into typed inputs, or into one error text ready to be shown.
 * Each public decoder finds its key through `argument` and then checks the value's type; the two
 * record inputs go through `decode_input`, which hands the value to `record_input` or
 * `enroll_input`. Those readers return only a bare reason, and the argument and command names are
 * put around it once, further out. Members are read in a fixed order and the first failure ends
 * the decoding, so a message names one problem even when several exist.
 */
#include "commands/arguments.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tindlemarsh::commands {
namespace {

using Json = nlohmann::json;

// Takes the reason without any prefix. Text that has already been through here must be passed on
// as it is, or the prefix would appear twice.
std::string invalid_args(std::string_view argument, std::string_view command,
                         const std::string& reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + reason;
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// The argument's value, or the missing-key text.
Decoded<const Json*> argument(const Json& arguments, std::string_view command,
                              std::string_view key) {
  // Arguments that are not an object, such as null or an array, are not searched and end in the
  // same missing-key text.
  if (arguments.is_object()) {
    auto found = arguments.find(key);
    // The pointer leads into `arguments`, so it is good only while the caller's JSON lives
    // unchanged. A key holding null counts as found: {"input":null} goes on to a type error, not
    // to the missing-key text.
    if (found != arguments.end()) return &*found;
  }
  return tl::unexpected(invalid_args(
      key, command,
      "command " + std::string(command) + " missing required key " + std::string(key)));
}

// Built from the model's own list, in that list's order, so a kind added there appears in the
// message without a change here.
std::string expected_kinds() {
  std::string text = "one of ";
  for (std::size_t i = 0; i < model::kAllEventKinds.size(); ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(model::event_kind_name(model::kAllEventKinds[i])) + "`";
  }
  return text;
}

// A null pointer means the member was absent, while a JSON null is a present value of the wrong
// type; the two give different messages. Text is returned as sent, neither trimmed nor checked for
// being empty.
Decoded<std::string> required_text(const Json* value, std::string_view field) {
  if (value == nullptr) return tl::unexpected("missing field `" + std::string(field) + "`");
  if (!value->is_string()) return tl::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// Absent and null both become an empty optional. An empty string stays a value, and any other type
// is an error instead of being dropped.
Decoded<std::optional<std::string>> optional_text(const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return tl::unexpected(invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

// A missing or non-text kind fails as any required text does; only a text that names no kind gets
// the "unknown variant" message with the full list.
Decoded<model::DesktopEventKind> event_kind(const Json* value) {
  auto name = required_text(value, "kind");
  if (!name) return tl::unexpected(name.error());
  const auto kind = model::parse_event_kind(*name);
  if (!kind) return tl::unexpected("unknown variant `" + *name + "`, expected " + expected_kinds());
  return *kind;
}

// A record's members by name from an object (unlisted members ignored), or by position from an
// array of exactly its values; absent members are null.
template <std::size_t N>
Decoded<std::array<const Json*, N>> record_members(const Json& value,
                                                   const std::array<const char*, N>& names,
                                                   std::string_view record) {
  // The braces set every pointer to null, which is what a name not found below leaves behind. The
  // field readers then decide whether that is an error or an empty value.
  std::array<const Json*, N> members{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto found = value.find(names[i]);
      if (found != value.end()) members[i] = &*found;
    }
  } else if (value.is_array()) {
    // Positions carry no names, so a short array cannot show which member it lacks. Three values
    // for a record of four fail with "invalid length 3", even if the one left out is optional.
    if (value.size() != N) {
      return tl::unexpected("invalid length " + std::to_string(value.size()) +
                            ", expected struct " + std::string(record) + " with " +
                            std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < N; ++i) members[i] = &value[i];
  } else {
    return tl::unexpected(invalid_type(value, "struct " + std::string(record)));
  }
  return members;
}

Decoded<runtime::RecordWorkerEventInput> record_input(const Json& value) {
  // The order of these names fixes the indexes used below and also the positions in the array
  // form, so all three must change together.
  const auto members = record_members<4>(value, {"eventId", "kind", "workContext", "note"},
                                         "RecordWorkerEventInput");
  if (!members) return tl::unexpected(members.error());
  runtime::RecordWorkerEventInput input;
  auto event_id = required_text((*members)[0], "eventId");
  if (!event_id) return tl::unexpected(event_id.error());
  input.event_id = std::move(*event_id);
  auto kind = event_kind((*members)[1]);
  if (!kind) return tl::unexpected(kind.error());
  input.kind = *kind;
  auto work_context = optional_text((*members)[2]);
  if (!work_context) return tl::unexpected(work_context.error());
  input.work_context = std::move(*work_context);
  auto note = optional_text((*members)[3]);
  if (!note) return tl::unexpected(note.error());
  input.note = std::move(*note);
  return input;
}

Decoded<hosted::EnrollDeviceInput> enroll_input(const Json& value) {
  const auto members = record_members<2>(value, {"claimToken", "workerLabel"}, "EnrollDeviceInput");
  if (!members) return tl::unexpected(members.error());
  hosted::EnrollDeviceInput input;
  auto claim_token = required_text((*members)[0], "claimToken");
  if (!claim_token) return tl::unexpected(claim_token.error());
  input.claim_token = std::move(*claim_token);
  auto worker_label = required_text((*members)[1], "workerLabel");
  if (!worker_label) return tl::unexpected(worker_label.error());
  input.worker_label = std::move(*worker_label);
  return input;
}

// The `input` argument, read by `read`; its failures name the argument and the command.
template <typename Read>
auto decode_input(const Json& arguments, std::string_view command, Read read)
    -> decltype(read(arguments)) {
  auto value = argument(arguments, command, "input");
  if (!value) return tl::unexpected(value.error());
  auto input = read(**value);
  // Only the reader's bare reason is wrapped here; the error from `argument` above already carries
  // the full text. With the reason "missing field `kind`" the result is "invalid args `input` for
  // command `record_worker_event`: missing field `kind`".
  if (!input) return tl::unexpected(invalid_args("input", command, input.error()));
  return input;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    // The JSON library keeps parsed non-negative integers as unsigned and negative ones as signed,
    // so both cases are needed for 7 and -7 to read as integers.
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // `dump` supplies the double quotes and escapes the content, which is why no backquotes are
      // added: start is described as string "start".
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Decoded<runtime::RecordWorkerEventInput> decode_record_input(const Json& arguments,
                                                             std::string_view command) {
  return decode_input(arguments, command, record_input);
}

Decoded<hosted::EnrollDeviceInput> decode_enroll_input(const Json& arguments,
                                                       std::string_view command) {
  return decode_input(arguments, command, enroll_input);
}

Decoded<queue::NetworkMode> decode_network_mode(const Json& arguments, std::string_view command) {
  auto value = argument(arguments, command, "mode");
  if (!value) return tl::unexpected(value.error());
  if (!(*value)->is_string()) {
    return tl::unexpected(invalid_args("mode", command, invalid_type(**value, "a string")));
  }
  const auto text = (*value)->get<std::string>();
  const auto mode = queue::parse_network_mode(text);
  // The text is quoted back exactly as received, so a difference in case alone, such as `Offline`,
  // is visible in the message.
  if (!mode) {
    return tl::unexpected(invalid_args(
        "mode", command, "unknown variant `" + text + "`, expected `online` or `offline`"));
  }
  return *mode;
}

Decoded<bool> decode_enabled(const Json& arguments, std::string_view command) {
  auto value = argument(arguments, command, "enabled");
  if (!value) return tl::unexpected(value.error());
  // Nothing is converted: the number 1 fails with "invalid type: integer `1`, expected a boolean".
  if (!(*value)->is_boolean()) {
    return tl::unexpected(invalid_args("enabled", command, invalid_type(**value, "a boolean")));
  }
  return (*value)->get<bool>();
}

}  // namespace tindlemarsh::commands
