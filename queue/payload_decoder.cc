#include "queue/payload_codec.h"

#include <cstdint>

#include <nlohmann/json.hpp>

// The payload decoder, over nlohmann/json's event parser: opening a history reads every payload,
// so each member goes straight into its field, and nothing of a document is built only to be
// thrown away.
namespace tindlemarsh::queue {
namespace {

using Json = nlohmann::json;
using Read = tl::expected<void, std::string>;

// What the last copy of a member held, as far as reading it goes.
enum class Seen : std::uint8_t { Absent, Text, Null, Integer, LargeInteger, Object, Other };

// Gives texts such as "`eventId`: expected a string".
Read wrong_type(std::string_view member, std::string_view expected) {
  std::string text = "`";
  text.append(member).append("`: expected ").append(expected);
  return tl::unexpected(std::move(text));
}

Read read_text(Seen seen, std::string_view member) {
  if (seen != Seen::Text) return wrong_type(member, "a string");
  return {};
}

Read read_optional(Seen seen, std::string_view member, std::optional<std::string>& out) {
  if (seen == Seen::Null) out.reset();
  return seen == Seen::Null ? Read() : read_text(seen, member);
}

Read read_integer(Seen seen, std::string_view member) {
  if (seen == Seen::LargeInteger) return wrong_type(member, "a 64-bit integer");
  if (seen != Seen::Integer) return wrong_type(member, "an integer");
  return {};
}

// Takes the parser's events into the payload's fields. Only the members of the payload object
// and of its narrative attachment are read; anything else is walked past. A member written
// twice is read as its last copy, as a document would have kept it.
class PayloadReader {
 public:
  explicit PayloadReader(DecodedPayload& decoded) : decoded_(decoded) {}

  tl::expected<void, std::string> finish();

  bool null() { return took(Seen::Null); }
  bool boolean(bool) { return took(Seen::Other); }
  bool number_integer(std::int64_t number) { return took_integer(number); }
  bool number_unsigned(std::uint64_t number) {
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return took(Seen::LargeInteger);
    return took_integer(static_cast<std::int64_t>(number));
  }
  bool number_float(double, const std::string&) { return took(Seen::Other); }
  bool string(std::string& text) {
    // Copied rather than moved: the parser keeps its buffer for the next string.
    if (member_ != nullptr && member_->text != nullptr) member_->text->assign(text);
    return took(Seen::Text);
  }
  bool binary(Json::binary_t&) { return took(Seen::Other); }
  bool start_object(std::size_t) {
    if (depth_ == 0) root_is_object_ = true;
    if (member_ == &members_[kNarrativeAttachment]) {
      // A later copy stands in for the whole of an earlier one.
      for (std::size_t i = kFirstInner; i < kMemberCount; ++i) members_[i].seen = Seen::Absent;
      in_narrative_ = true;
    }
    took(Seen::Object);
    ++depth_;
    return true;
  }
  bool key(std::string& name) {
    if (depth_ == 1) {
      member_ = find(name, 0, kFirstInner);
    } else if (depth_ == 2 && in_narrative_) {
      member_ = find(name, kFirstInner, kMemberCount);
    } else {
      member_ = nullptr;
    }
    return true;
  }
  bool end_object() {
    if (--depth_ == 1) in_narrative_ = false;
    return true;
  }
  bool start_array(std::size_t) {
    took(Seen::Other);
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Member {
    std::string_view name;
    // Where its text goes, for the members that hold one.
    std::string* text = nullptr;
    Seen seen = Seen::Absent;
    std::int64_t integer = 0;
  };

  // In the order of their names, the order a document keeps members in and so the order faults
  // are named in; the narrative attachment's own members after the payload's.
  enum : std::size_t {
    kEventId,
    kKind,
    kNarrativeAttachment,
    kNote,
    kOccurredAt,
    kPayloadSchemaVersion,
    kWorkContext,
    kNarrativeCapability,
    kRawReferenceSchemaVersion,
    kSourceClass,
    kSourceReferenceId,
    kMemberCount,
    kFirstInner = kNarrativeCapability,
  };

  Member* find(std::string_view name, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (members_[i].name == name) return &members_[i];
    }
    return nullptr;
  }
  // The value just read belongs to the member whose name came before it, if it is one of ours.
  bool took(Seen seen) {
    if (member_ != nullptr) member_->seen = seen;
    member_ = nullptr;
    return true;
  }
  bool took_integer(std::int64_t number) {
    if (member_ != nullptr) member_->integer = number;
    return took(Seen::Integer);
  }

  DecodedPayload& decoded_;
  std::string kind_name_;
  std::optional<std::string> work_context_;
  std::optional<std::string> note_;
  Member members_[kMemberCount] = {
      {"eventId", &decoded_.payload.event_id},
      {"kind", &kind_name_},
      {"narrativeAttachment"},
      {"note", &note_.emplace()},
      {"occurredAt", &decoded_.payload.occurred_at},
      {"payloadSchemaVersion"},
      {"workContext", &work_context_.emplace()},
      {"narrativeCapability", &decoded_.payload.narrative_attachment.narrative_capability},
      {"rawReferenceSchemaVersion"},
      {"sourceClass", &decoded_.payload.narrative_attachment.source_class},
      {"sourceReferenceId", &decoded_.payload.narrative_attachment.source_reference_id},
  };
  Member* member_ = nullptr;
  std::size_t depth_ = 0;
  bool root_is_object_ = false;
  bool in_narrative_ = false;
};

tl::expected<void, std::string> PayloadReader::finish() {
  if (!root_is_object_) return tl::unexpected(std::string("the payload is not an object"));
  auto& payload = decoded_.payload;
  const auto present = [&](std::size_t i) { return members_[i].seen != Seen::Absent; };
  const auto seen = [&](std::size_t i) { return members_[i].seen; };
  const auto name = [&](std::size_t i) { return members_[i].name; };

  // Members present but malformed are reported before missing ones, in the order they are
  // stored.
  Read read;
  if (present(kEventId) && !(read = read_text(seen(kEventId), name(kEventId)))) return read;
  if (present(kKind)) {
    if (!(read = read_text(seen(kKind), name(kKind)))) return read;
    const auto kind = model::parse_event_kind(kind_name_);
    if (!kind) return tl::unexpected("unknown variant `" + kind_name_ + "`");
    payload.kind = *kind;
  }
  if (present(kNarrativeAttachment)) {
    if (seen(kNarrativeAttachment) != Seen::Object) {
      return wrong_type(name(kNarrativeAttachment), "an object");
    }
    for (std::size_t i = kFirstInner; i < kMemberCount; ++i) {
      if (!present(i)) continue;
      read = i == kRawReferenceSchemaVersion ? read_integer(seen(i), name(i))
                                             : read_text(seen(i), name(i));
      if (!read) return read;
    }
    payload.narrative_attachment.raw_reference_schema_version =
        members_[kRawReferenceSchemaVersion].integer;
  }
  if (present(kNote)) {
    if (!(read = read_optional(seen(kNote), name(kNote), note_))) return read;
    payload.note = std::move(note_);
  }
  if (present(kOccurredAt) && !(read = read_text(seen(kOccurredAt), name(kOccurredAt)))) {
    return read;
  }
  if (present(kPayloadSchemaVersion)) {
    if (!(read = read_integer(seen(kPayloadSchemaVersion), name(kPayloadSchemaVersion)))) {
      return read;
    }
    decoded_.payload_schema_version = members_[kPayloadSchemaVersion].integer;
  }
  if (present(kWorkContext)) {
    if (!(read = read_optional(seen(kWorkContext), name(kWorkContext), work_context_))) {
      return read;
    }
    payload.work_context = std::move(work_context_);
  }

  for (std::size_t i :
       {kPayloadSchemaVersion, kEventId, kKind, kOccurredAt, kNarrativeAttachment,
        kSourceReferenceId, kSourceClass, kRawReferenceSchemaVersion, kNarrativeCapability}) {
    if (!present(i)) return tl::unexpected("missing field `" + std::string(name(i)) + "`");
  }
  return {};
}

}  // namespace

tl::expected<DecodedPayload, std::string> decode_payload(std::string_view text) {
  DecodedPayload decoded;
  PayloadReader reader(decoded);
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &reader)) {
    return tl::unexpected(std::string("the payload is not valid JSON"));
  }
  if (auto read = reader.finish(); !read) return tl::unexpected(std::move(read.error()));
  return decoded;
}

}  // namespace tindlemarsh::queue
