/*
 * Writes an event as one JSON object by chaining calls on a writer that works on the caller's
 * string; the version that returns a string reserves room and then uses the appending one, so both
 * give the same text.
 */
#include "queue/event_json.h"

#include "support/json_writer.h"

namespace tindlemarsh::queue {

std::string event_snapshot_json(const QueuedEventView& event) {
  std::string out;
  // A hint only: a long note or work context still makes the string grow.
  out.reserve(kTypicalEventJsonSize);
  append_event_snapshot_json(out, event);
  return out;
}

void append_event_snapshot_json(std::string& out, const QueuedEventView& event) {
  const auto& narrative = event.narrative_attachment;
  // The chain must open and close its objects in pairs: the last two end_object calls close
  // narrativeAttachment first and then the event. The order of the key calls is the order of the
  // members in the text.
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

}  // namespace tindlemarsh::queue
