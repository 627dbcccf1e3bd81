/*
 * Turns a queued event into JSON text and back. Writing walks the view through a JsonWriter in a
 * fixed key order. Reading hands the text to nlohmann's SAX parser, whose callbacks drive a
 * MemberReader: a key selects an entry in a table of pointers into the view, and the value that
 * follows is stored through it. The two sides must name the same members, because a text that
 * lacks a member the reader's table lists, or carries one it does not, is refused.
 */
#include "queue/event_json.h"

#include <nlohmann/json.hpp>

#include "support/json_writer.h"

namespace tindlemarsh::queue {
namespace {

// Reads a member as the parser walks it, each value straight into its field: a claim or a change
// of many waiting events opens each of them, and a document built for each would cost more than
// the change. Every field must come once, with its own type; anything else fails the reading.
class MemberReader {
 public:
  // The table built here points into `event`, so the view must stay in place and outlive the
  // reader.
  explicit MemberReader(QueuedEventView& event) : event_(event) {}

  // Marks the field as seen before its value arrives. A second "note" finds its bit already set
  // and stops the parse, as does a name the table lacks at this depth.
  bool key(std::string& name) {
    target_ = find(name);
    if (target_ == nullptr || (seen_ & bit(target_)) != 0) return false;
    seen_ |= bit(target_);
    return true;
  }
  bool string(std::string& text) {
    // Inside the codes array no key precedes a string, so the flag is tested first and `target_`
    // stays on the codes field until the array ends.
    if (in_codes_) {
      event_.server_review_reason_codes.push_back(text);
      return true;
    }
    if (target_ == nullptr) return false;
    if (target_->text != nullptr) {
      *target_->text = text;
    } else if (target_->optional != nullptr) {
      *target_->optional = text;
    } else if (target_ == &fields_[kKind]) {
      const auto kind = model::parse_event_kind(text);
      if (!kind) return false;
      event_.kind = *kind;
    } else if (target_ == &fields_[kLifecycle]) {
      const auto lifecycle = parse_lifecycle(text);
      if (!lifecycle) return false;
      event_.lifecycle = *lifecycle;
    } else {
      // A string where the codes array or the narrative object belongs ends here, as does one
      // given for an integer field.
      return false;
    }
    return done();
  }
  bool null() {
    // Null is taken for optional fields alone. It still counts as seen, so a null note is accepted
    // while a missing one is not.
    if (target_ == nullptr || target_->optional == nullptr) return false;
    target_->optional->reset();
    return done();
  }
  bool number_integer(std::int64_t number) {
    if (target_ == nullptr || target_->integer == nullptr) return false;
    *target_->integer = number;
    return done();
  }
  // The parser reports non-negative integers here and negative ones to number_integer(). The bound
  // is checked before the cast: 9223372036854775808 is one past INT64_MAX and is refused rather
  // than wrapped to a negative number.
  bool number_unsigned(std::uint64_t number) {
    return number <= static_cast<std::uint64_t>(INT64_MAX) &&
           number_integer(static_cast<std::int64_t>(number));
  }
  bool boolean(bool) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (depth_ == 0) return ++depth_, true;
    // An object may open in just two places: as the root, and as the value of narrativeAttachment.
    // One inside the codes array fails too, since `target_` is then the codes field.
    if (depth_ != 1 || target_ != &fields_[kNarrative]) return false;
    target_ = nullptr;
    return ++depth_, true;
  }
  bool end_object() {
    --depth_;
    target_ = nullptr;
    return true;
  }
  bool start_array(std::size_t) {
    if (in_codes_ || depth_ != 1 || target_ != &fields_[kCodes]) return false;
    in_codes_ = true;
    return true;
  }
  bool end_array() {
    in_codes_ = false;
    return done();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

  // With 20 fields the full mask is (1 << 20) - 1 = 1048575. The nested fields have bits of their
  // own, so an empty narrativeAttachment object leaves the event incomplete.
  bool complete() const { return seen_ == (std::uint32_t{1} << std::size(fields_)) - 1; }

 private:
  // A field's bit in `seen_` is its place in `fields_`.
  struct Field {
    const char* name;
    // 1 for members of the root object, 2 for those inside narrativeAttachment; a known name at
    // the wrong depth is not found.
    int depth;
    // At most one of the three pointers is set. Where all are null, the callbacks recognise the
    // field by its place in the table.
    std::string* text = nullptr;
    std::optional<std::string>* optional = nullptr;
    std::int64_t* integer = nullptr;
  };
  // Places in `fields_` of the fields read other than into a field of their own type.
  enum : std::uint32_t { kKind = 2, kLifecycle = 6, kCodes = 14, kNarrative = 15 };
  // Must equal the number of entries listed: a spare slot would have a bit that no key can set,
  // and complete() would never hold.
  static constexpr std::size_t kFieldCount = 20;

  std::uint32_t bit(const Field* field) const { return std::uint32_t{1} << (field - fields_); }

  const Field* find(std::string_view name) const {
    for (const auto& field : fields_) {
      if (field.depth == depth_ && name == field.name) return &field;
    }
    return nullptr;
  }
  bool done() {
    target_ = nullptr;
    return true;
  }

  QueuedEventView& event_;
  // Declared after `event_` and before `fields_` because members are initialised in that order and
  // each uses the one before.
  NarrativeAttachmentPoint& narrative_ = event_.narrative_attachment;
  // Inserting an entry shifts the places after it, so the enum above must move along with it.
  const Field fields_[kFieldCount] = {
      {"eventId", 1, &event_.event_id},
      {"sequence", 1, nullptr, nullptr, &event_.sequence},
      {"kind", 1},
      {"occurredAt", 1, &event_.occurred_at},
      {"workContext", 1, nullptr, &event_.work_context},
      {"note", 1, nullptr, &event_.note},
      {"lifecycle", 1},
      {"attemptCount", 1, nullptr, nullptr, &event_.attempt_count},
      {"recoveryCount", 1, nullptr, nullptr, &event_.recovery_count},
      {"lastTransitionAt", 1, &event_.last_transition_at},
      {"lastError", 1, nullptr, &event_.last_error},
      {"serverEventId", 1, nullptr, &event_.server_event_id},
      {"serverStatus", 1, nullptr, &event_.server_status},
      {"serverReceivedAt", 1, nullptr, &event_.server_received_at},
      {"serverReviewReasonCodes", 1},
      {"narrativeAttachment", 1},
      {"sourceReferenceId", 2, &narrative_.source_reference_id},
      {"sourceClass", 2, &narrative_.source_class},
      {"rawReferenceSchemaVersion", 2, nullptr, nullptr, &narrative_.raw_reference_schema_version},
      {"narrativeCapability", 2, &narrative_.narrative_capability},
  };
  const Field* target_ = nullptr;
  std::uint32_t seen_ = 0;
  int depth_ = 0;
  bool in_codes_ = false;
};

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
  QueuedEventView event;
  MemberReader reader(event);
  // A syntax error or trailing text makes sax_parse return false rather than throw, and the partly
  // filled event is dropped. complete() is still needed because well-formed JSON such as {} parses
  // without setting a bit.
  if (!nlohmann::json::sax_parse(member, &reader) || !reader.complete()) return std::nullopt;
  return event;
}

}  // namespace tindlemarsh::queue
