// The argument object of a command, as the window's channel and the console hand it over,
// through each argument decoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "fuzz/invariant.h"

namespace {

using nlohmann::json;
using tindlemarsh::fuzz::require;

// A member of a record given by name, or by position when the record is an array.
const json* member(const json& record, const char* name, std::size_t position) {
  // For an object the position is ignored and a missing name gives null.
  if (record.is_object()) {
    const auto found = record.find(name);
    return found == record.end() ? nullptr : &*found;
  }
  // An array shorter than the record has its trailing members absent: with two elements, position
  // 2 gives null, just as a missing name does.
  if (record.is_array() && position < record.size()) return &record[position];
  return nullptr;
}

bool is_text(const json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// Missing and null both have to decode to no text. A value that was sent must be a string equal to
// the decoded one, so a number that decoded to nothing fails here.
bool is_optional_text(const json* value, const std::optional<std::string>& text) {
  if (value == nullptr || value->is_null()) return !text;
  return text && is_text(value, *text);
}

// Checks only the fixed start of the message, for example "invalid args `mode` for command
// `set_network_mode`: ", and leaves the reason after it free.
bool names(const std::string& failure, std::string_view argument, std::string_view command) {
  return failure.starts_with("invalid args `" + std::string(argument) + "` for command `" +
                             std::string(command) + "`: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With exceptions off, bad JSON comes back as a discarded value. Any valid JSON goes on,
  // including a bare number or an array, so the decoders must also cope with arguments that are no
  // object.
  const json arguments = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (arguments.is_discarded()) return 0;
  namespace commands = tindlemarsh::commands;

  // What decodes is exactly what was sent; what does not names the argument and the command.
  const auto record = commands::decode_record_input(arguments, "record_worker_event");
  if (record) {
    // Reached only after a successful decode, so at() finds the argument unless a decoder accepted
    // arguments without it; then it throws and the run fails.
    const json& input = arguments.at("input");
    // The positions passed to member are the order in which an array spells the record, and must
    // match the decoder's.
    require(is_text(member(input, "eventId", 0), record->event_id), "the event id is as sent");
    // The decoded kind is an enum, so it is turned back into its name to compare with the text
    // sent.
    require(is_text(member(input, "kind", 1), tindlemarsh::model::event_kind_name(record->kind)),
            "the event kind is the one named");
    require(is_optional_text(member(input, "workContext", 2), record->work_context),
            "the work context is as sent");
    require(is_optional_text(member(input, "note", 3), record->note), "the note is as sent");
  } else {
    require(names(record.error(), "input", "record_worker_event"), "a record failure names it");
  }

  // Every decoder gets the same arguments whatever the earlier ones returned, so one input tests
  // acceptance in one and refusal in others.
  const auto enroll = commands::decode_enroll_input(arguments, "enroll_desktop_device");
  if (enroll) {
    const json& input = arguments.at("input");
    require(is_text(member(input, "claimToken", 0), enroll->claim_token),
            "the claim token is as sent");
    require(is_text(member(input, "workerLabel", 1), enroll->worker_label),
            "the worker label is as sent");
  } else {
    require(names(enroll.error(), "input", "enroll_desktop_device"), "an enroll failure names it");
  }

  const auto mode = commands::decode_network_mode(arguments, "set_network_mode");
  if (mode) {
    // The mode is a direct argument, not a member of "input", so it is looked up on the arguments
    // themselves.
    require(is_text(&arguments.at("mode"), tindlemarsh::queue::network_mode_name(*mode)),
            "the network mode is the one named");
  } else {
    require(names(mode.error(), "mode", "set_network_mode"), "a mode failure names it");
  }

  const auto enabled = commands::decode_enabled(arguments, "set_autostart");
  if (enabled) {
    // JSON equality also compares the type: a sent 1 or "true" does not equal true, so a decoder
    // that converted them would fail here.
    require(arguments.at("enabled") == *enabled, "the switch is as sent");
  } else {
    require(names(enabled.error(), "enabled", "set_autostart"), "a switch failure names it");
  }
  return 0;
}
