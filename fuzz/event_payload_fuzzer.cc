// An event's payload as a queue file holds it once opened. The file is the worker's, and a file
// changed outside the program must be refused with the same words whatever reads it: the
// decoder is held to a plain reading of a whole document, member by member.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/invariant.h"
#include "queue/payload_codec.h"

namespace {

namespace queue = tindlemarsh::queue;
using tindlemarsh::fuzz::require;
using Json = nlohmann::json;
using Read = tl::expected<void, std::string>;

// Both texts go into the message in a fixed pattern that is compared word for word with the
// decoder's error, for example "`note`: expected a string". The member's value is never included.
Read wrong_type(std::string_view member, std::string_view expected) {
  return tl::unexpected("`" + std::string(member) + "`: expected " + std::string(expected));
}

Read read_text(const Json& value, std::string_view member, std::string& out) {
  if (!value.is_string()) return wrong_type(member, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

// Null clears the value. Anything else must be a string, and the value is engaged first so that
// read_text has a string to write into.
Read read_optional(const Json& value, std::string_view member, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  return read_text(value, member, *out);
}

// The parser keeps a non-negative whole number as unsigned, so the range is checked before the
// signed conversion could wrap it. 9223372036854775807 is read, 9223372036854775808 is refused as
// not "a 64-bit integer", and 1.0, a floating-point value, as not "an integer".
Read read_integer(const Json& value, std::string_view member, std::int64_t& out) {
  if (value.is_number_integer() && value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return wrong_type(member, "a 64-bit integer");
  }
  if (!value.is_number_integer()) return wrong_type(member, "an integer");
  out = value.get<std::int64_t>();
  return {};
}

// The whole document parsed, then its members read in the order the object keeps them.
tl::expected<queue::DecodedPayload, std::string> read_document(std::string_view text) {
  // Parsing without exceptions turns a syntax error, or empty input, into a discarded value. When
  // a key is repeated, the last value is the one kept.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return tl::unexpected(std::string("the payload is not valid JSON"));
  if (!json.is_object()) return tl::unexpected(std::string("the payload is not an object"));
  queue::DecodedPayload decoded;
  auto& payload = decoded.payload;
  auto& narrative = payload.narrative_attachment;
  // The object keeps its keys sorted, so with several bad members the first by key decides the
  // error: a bad `kind` is reported before a bad `note`, wherever they stand in the text.
  for (const auto& [key, value] : json.items()) {
    // Starts out as success, so a member that matches no branch is ignored.
    Read read;
    if (key == "payloadSchemaVersion") {
      read = read_integer(value, key, decoded.payload_schema_version);
    } else if (key == "eventId") {
      read = read_text(value, key, payload.event_id);
    } else if (key == "kind") {
      std::string name;
      read = read_text(value, key, name);
      if (read) {
        const auto kind = tindlemarsh::model::parse_event_kind(name);
        if (!kind) return tl::unexpected("unknown variant `" + name + "`");
        payload.kind = *kind;
      }
    } else if (key == "occurredAt") {
      read = read_text(value, key, payload.occurred_at);
    } else if (key == "workContext") {
      read = read_optional(value, key, payload.work_context);
    } else if (key == "note") {
      read = read_optional(value, key, payload.note);
    } else if (key == "narrativeAttachment") {
      // Checked before iterating, because items() also walks arrays and single values.
      if (!value.is_object()) return tl::unexpected(wrong_type(key, "an object").error());
      for (const auto& [name, inner] : value.items()) {
        if (name == "sourceReferenceId") {
          read = read_text(inner, name, narrative.source_reference_id);
        } else if (name == "sourceClass") {
          read = read_text(inner, name, narrative.source_class);
        } else if (name == "rawReferenceSchemaVersion") {
          read = read_integer(inner, name, narrative.raw_reference_schema_version);
        } else if (name == "narrativeCapability") {
          read = read_text(inner, name, narrative.narrative_capability);
        }
        // Returned at once, since the next inner member would overwrite the result.
        if (!read) return tl::unexpected(read.error());
      }
    }
    if (!read) return tl::unexpected(read.error());
  }
  // Runs after the types are checked, so {"kind": 5} is refused for its type and not for the
  // missing `eventId`. `workContext` and `note` are not listed: they may be left out and then stay
  // absent.
  for (const char* name :
       {"payloadSchemaVersion", "eventId", "kind", "occurredAt", "narrativeAttachment"}) {
    if (!json.contains(name)) return tl::unexpected("missing field `" + std::string(name) + "`");
  }
  // Must follow the loop above: indexing a const object needs the key to be present.
  for (const char* name :
       {"sourceReferenceId", "sourceClass", "rawReferenceSchemaVersion", "narrativeCapability"}) {
    if (!json["narrativeAttachment"].contains(name)) {
      return tl::unexpected("missing field `" + std::string(name) + "`");
    }
  }
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = queue::decode_payload(text);
  const auto expected = read_document(text);
  // Once both sides agree on the outcome, the error or value of each can be read below.
  require(decoded.has_value() == expected.has_value(), "accepted and refused as a document is");
  if (!decoded) {
    require(decoded.error() == expected.error(), "refused with the document's words");
    return 0;
  }
  require(decoded->payload == expected->payload, "every field read as from the document");
  require(decoded->payload_schema_version == expected->payload_schema_version,
          "the version read as from the document");

  // What was read is written back in the fixed form, which reads back the same.
  const auto written = queue::encode_payload(decoded->payload);
  require(written.has_value(), "a decoded payload can be written");
  const auto again = queue::decode_payload(*written);
  // Only the payload is compared, because encode_payload is not given the version that was read.
  require(again && again->payload == decoded->payload, "the written form reads back the same");
  return 0;
}
