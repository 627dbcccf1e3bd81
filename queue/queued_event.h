/*
 * Describes an event in its two readable forms: the payload sealed into a row, and the view that
 * joins the opened payload with the row's other columns. Lifecycle, counters and the server's
 * answers are in the view alone, so a delivery can update them without sealing the payload again.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/event_kind.h"
#include "queue/event_lifecycle.h"

namespace tindlemarsh::queue {

inline constexpr std::int64_t kPayloadSchemaVersion = 1;
inline constexpr std::string_view kWorkerExplicitControl = "worker_explicit_control";
inline constexpr std::int64_t kRawReferenceSchemaVersion = 1;
inline constexpr std::string_view kFutureNotImplemented = "future_not_implemented";

// Where a narrative may later be attached to an event; nothing attaches one yet.
struct NarrativeAttachmentPoint {
  std::string source_reference_id;
  // Braces are needed: a std::string is made from a string_view only explicitly, so "=" would not
  // compile.
  std::string source_class{kWorkerExplicitControl};
  std::int64_t raw_reference_schema_version = kRawReferenceSchemaVersion;
  std::string narrative_capability{kFutureNotImplemented};

  friend bool operator==(const NarrativeAttachmentPoint&,
                         const NarrativeAttachmentPoint&) = default;
};

// The plaintext of one event, sealed into its row.
struct EncryptedEventPayload {
  std::string event_id;
  model::DesktopEventKind kind = model::DesktopEventKind::StartWork;
  std::string occurred_at;
  std::optional<std::string> work_context;
  std::optional<std::string> note;
  NarrativeAttachmentPoint narrative_attachment;

  friend bool operator==(const EncryptedEventPayload&, const EncryptedEventPayload&) = default;
};

// One stored event, opened.
struct QueuedEventView {
  std::string event_id;
  std::int64_t sequence = 0;
  model::DesktopEventKind kind = model::DesktopEventKind::StartWork;
  std::string occurred_at;
  std::optional<std::string> work_context;
  std::optional<std::string> note;
  EventLifecycle lifecycle = EventLifecycle::Queued;
  // Goes up by one with each claim for a sync, whatever the outcome.
  std::int64_t attempt_count = 0;
  std::int64_t recovery_count = 0;
  std::string last_transition_at;
  // Set by a failed sync or a refusal, and cleared by the next claim.
  std::optional<std::string> last_error;
  // This and the next two stay null until a receipt is applied.
  std::optional<std::string> server_event_id;
  std::optional<std::string> server_status;
  std::optional<std::string> server_received_at;
  std::vector<std::string> server_review_reason_codes;
  NarrativeAttachmentPoint narrative_attachment;

  friend bool operator==(const QueuedEventView&, const QueuedEventView&) = default;
};

}  // namespace tindlemarsh::queue
