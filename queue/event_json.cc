#include "queue/event_json.h"

#include <nlohmann/json.hpp>

#include "support/json_writer.h"

namespace tindlemarsh::queue {
namespace {

using Json = nlohmann::json;

// Each reads `key` of `object` into `out`; false when it is missing or of another type.
bool read(const Json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}
bool read(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_null()) {
    out.reset();
    return true;
  }
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}
bool read(const Json& object, const char* key, std::int64_t& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  out = found->get<std::int64_t>();
  return true;
}
bool read(const Json& object, const char* key, std::vector<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return false;
  out.clear();
  for (const auto& item : *found) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

std::string event_snapshot_json(const QueuedEventView& event) {
  std::string out;
  out.reserve(kTypicalEventJsonSize);
  append_event_snapshot_json(out, event);
  return out;
}

void append_event_snapshot_json(std::string& out, const QueuedEventView& event) {
  const auto& narrative = event.narrative_attachment;
  support::JsonWriter json(out);
  // clang-format off
  json.begin_object()
      .key("eventId").value(event.event_id)
      .key("sequence").value(event.sequence)
      .key("kind").value(model::event_kind_name(event.kind))
      .key("occurredAt").value(event.occurred_at)
      .key("workContext").value(event.work_context)
      .key("note").value(event.note)
      .key("lifecycle").value(lifecycle_name(event.lifecycle))
      .key("attemptCount").value(event.attempt_count)
      .key("recoveryCount").value(event.recovery_count)
      .key("lastTransitionAt").value(event.last_transition_at)
      .key("lastError").value(event.last_error)
      .key("serverEventId").value(event.server_event_id)
      .key("serverStatus").value(event.server_status)
      .key("serverReceivedAt").value(event.server_received_at)
      .key("serverReviewReasonCodes").value(event.server_review_reason_codes)
      .key("narrativeAttachment").begin_object()
          .key("sourceReferenceId").value(narrative.source_reference_id)
          .key("sourceClass").value(narrative.source_class)
          .key("rawReferenceSchemaVersion").value(narrative.raw_reference_schema_version)
          .key("narrativeCapability").value(narrative.narrative_capability)
      .end_object()
      .end_object();
  // clang-format on
}

std::optional<QueuedEventView> read_event_snapshot_json(std::string_view member) {
  const Json json = Json::parse(member, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto narrative = json.find("narrativeAttachment");
  if (narrative == json.end() || !narrative->is_object()) return std::nullopt;
  QueuedEventView event;
  std::string kind;
  std::string lifecycle;
  auto& attachment = event.narrative_attachment;
  const bool read_all =
      read(json, "eventId", event.event_id) && read(json, "sequence", event.sequence) &&
      read(json, "kind", kind) && read(json, "occurredAt", event.occurred_at) &&
      read(json, "workContext", event.work_context) && read(json, "note", event.note) &&
      read(json, "lifecycle", lifecycle) && read(json, "attemptCount", event.attempt_count) &&
      read(json, "recoveryCount", event.recovery_count) &&
      read(json, "lastTransitionAt", event.last_transition_at) &&
      read(json, "lastError", event.last_error) &&
      read(json, "serverEventId", event.server_event_id) &&
      read(json, "serverStatus", event.server_status) &&
      read(json, "serverReceivedAt", event.server_received_at) &&
      read(json, "serverReviewReasonCodes", event.server_review_reason_codes) &&
      read(*narrative, "sourceReferenceId", attachment.source_reference_id) &&
      read(*narrative, "sourceClass", attachment.source_class) &&
      read(*narrative, "rawReferenceSchemaVersion", attachment.raw_reference_schema_version) &&
      read(*narrative, "narrativeCapability", attachment.narrative_capability);
  const auto parsed_kind = model::parse_event_kind(kind);
  const auto parsed_lifecycle = parse_lifecycle(lifecycle);
  if (!read_all || !parsed_kind || !parsed_lifecycle) return std::nullopt;
  event.kind = *parsed_kind;
  event.lifecycle = *parsed_lifecycle;
  return event;
}

}  // namespace tindlemarsh::queue
