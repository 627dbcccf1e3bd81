/*
 * Round-trip tests for an event's snapshot JSON: what event_snapshot_json writes,
 * read_event_snapshot_json must turn back into an equal event, and texts altered from that form
 * must give nullopt. One richly filled event serves both tests, as itself and as the text that
 * gets damaged.
 */
#include "queue/event_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tindlemarsh::queue {
namespace {

// Leaves work_context and last_error unset; the waiting event in the round trip fills them, so
// they are tried both present and absent.
QueuedEventView delivered_note() {
  QueuedEventView event;
  event.event_id = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  event.sequence = 12;
  event.kind = model::DesktopEventKind::WorkerNote;
  event.occurred_at = "2026-03-02T08:15:00.250Z";
  // A quote, a newline, a backslash and multi-byte UTF-8 all have to survive escaping and
  // unescaping.
  event.note = "Pallet \"7\"\n\xC3\xBC \xF0\x9F\x93\xA6 \\ done";
  event.lifecycle = EventLifecycle::Synced;
  event.attempt_count = 2;
  event.recovery_count = 1;
  event.last_transition_at = "2026-03-02T09:00:00.000Z";
  event.server_event_id = "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10";
  event.server_status = "review_required";
  event.server_received_at = "2026-03-02T08:59:59.000Z";
  event.server_review_reason_codes = {"late", "edited"};
  event.narrative_attachment.source_reference_id = event.event_id;
  return event;
}

TEST(EventJsonTest, AMemberReadsBackAsTheEventItWasWrittenFrom) {
  QueuedEventView waiting;
  waiting.event_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  waiting.work_context = "Dock 4";
  waiting.last_error = "The service did not answer.";
  for (const auto& event : {delivered_note(), waiting}) {
    EXPECT_EQ(read_event_snapshot_json(event_snapshot_json(event)), event);
  }
}

TEST(EventJsonTest, AnyOtherTextReadsAsNone) {
  const std::string member = event_snapshot_json(delivered_note());
  // Alters the first occurrence in a copy of the good text. A `what` that does not occur makes
  // replace throw std::out_of_range, so a renamed member cannot leave a case silently unaltered.
  const auto replaced = [&](std::string_view what, std::string_view with) {
    std::string text = member;
    text.replace(text.find(what), what.size(), with);
    return text;
  };
  for (const std::string& text :
       {std::string(), std::string("[]"), member.substr(0, member.size() - 1),
        replaced("\"kind\":\"worker_note\"", "\"kind\":\"nap\""),
        replaced("\"lifecycle\":\"synced\"", "\"lifecycle\":\"parked\""),
        replaced("\"sequence\":12", "\"sequence\":\"12\""), replaced("\"note\":", "\"notes\":"),
        replaced("\"serverReviewReasonCodes\":[\"late\"", "\"serverReviewReasonCodes\":[1"),
        replaced("[\"late\",\"edited\"]", "[[\"late\",\"edited\"]]"),
        replaced("\"sourceClass\":", "\"sourceKind\":")}) {
    EXPECT_EQ(read_event_snapshot_json(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tindlemarsh::queue
