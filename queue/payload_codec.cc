/*
 * Writes event payloads and reason codes as JSON text, reads reason codes back, and builds the
 * text that ties a sealed payload to its row. The ordered JSON type keeps members in the order
 * they are listed here, which gives equal payloads equal text. Library exceptions end inside these
 * functions and come back as the error side of the result.
 */
#include "queue/payload_codec.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tindlemarsh::queue {
namespace {

using Json = nlohmann::ordered_json;

// Fixed for all data of an installation: changing it would make every stored event unreadable.
constexpr std::string_view kAssociatedDataLabel = "tindlemarsh-payload-v";
// Follows the label directly, so the text begins "tindlemarsh-payload-v1:".
constexpr std::string_view kSealingFormatVersion = "1";

// An absent text becomes an explicit null, so the member is still written.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

tl::expected<std::string, std::string> encode_payload(const EncryptedEventPayload& payload) {
  try {
    Json narrative = {
        {"sourceReferenceId", payload.narrative_attachment.source_reference_id},
        {"sourceClass", payload.narrative_attachment.source_class},
        {"rawReferenceSchemaVersion", payload.narrative_attachment.raw_reference_schema_version},
        {"narrativeCapability", payload.narrative_attachment.narrative_capability},
    };
    Json json = {
        {"payloadSchemaVersion", kPayloadSchemaVersion},
        {"eventId", payload.event_id},
        {"kind", std::string(model::event_kind_name(payload.kind))},
        {"occurredAt", payload.occurred_at},
        {"workContext", optional_text(payload.work_context)},
        {"note", optional_text(payload.note)},
        {"narrativeAttachment", std::move(narrative)},
    };
    // Throws when a text is not valid UTF-8, which the handler below turns into an error.
    return json.dump();
  } catch (const Json::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

tl::expected<std::vector<std::string>, std::string> decode_reason_codes(std::string_view text) {
  if (text == "[]") return std::vector<std::string>();
  try {
    const Json json = Json::parse(text);
    if (!json.is_array()) return tl::unexpected(std::string("the reason codes are not an array"));
    // Throws on an element that is not a string, so "[1]" passes the array check and fails here.
    return json.get<std::vector<std::string>>();
  } catch (const Json::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

tl::expected<std::string, std::string> encode_reason_codes(const std::vector<std::string>& codes) {
  try {
    return Json(codes).dump();
  } catch (const Json::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

std::string payload_associated_data(std::string_view event_id, std::int64_t sequence) {
  std::string data;
  // The 24 covers one version digit, two colons and a 64-bit number of at most 20 characters, sign
  // included.
  data.reserve(kAssociatedDataLabel.size() + event_id.size() + 24);
  data.append(kAssociatedDataLabel)
      .append(kSealingFormatVersion)
      .append(":")
      .append(event_id)
      .append(":")
      .append(std::to_string(sequence));
  return data;
}

}  // namespace tindlemarsh::queue
