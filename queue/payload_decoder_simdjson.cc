/*
 * Decodes payloads with the on-demand parser of simdjson, which reads values as the loops reach
 * them. Each call copies the text into a padded buffer, walks the members once in text order, and
 * marks the required ones it meets; unmarked ones are reported afterwards. The parser and buffer
 * belong to the decoder and are reused by every call, so one decoder must not run two calls at the
 * same time.
 */
#include "queue/payload_codec.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>

namespace tindlemarsh::queue {

namespace {

using simdjson::ondemand::object;
using simdjson::ondemand::value;

// An empty member name stands for an error in the text as a whole, which is then reported without
// a name in front.
std::string describe(simdjson::error_code error, std::string_view member) {
  std::string text(simdjson::error_message(error));
  if (!member.empty()) text = "`" + std::string(member) + "`: " + text;
  return text;
}

}  // namespace

// Kept between calls so that later payloads can reuse the memory that earlier ones needed.
struct PayloadDecoder::State {
  simdjson::ondemand::parser parser;
  std::vector<char> buffer;
};

PayloadDecoder::PayloadDecoder() : state_(std::make_unique<State>()) {}
// The source is left without its state, so it must be assigned a new decoder before decode is
// called on it again.
PayloadDecoder::PayloadDecoder(PayloadDecoder&&) noexcept = default;
PayloadDecoder& PayloadDecoder::operator=(PayloadDecoder&&) noexcept = default;
// Defined here because State has to be a complete type where it is destroyed.
PayloadDecoder::~PayloadDecoder() = default;

// Reads straight into the record without building a document: every snapshot opens every
// stored event, so this is the hot path. Unknown members are skipped.
tl::expected<DecodedPayload, std::string> PayloadDecoder::decode(std::string_view text) {
  auto& buffer = state_->buffer;
  // The parser may read up to SIMDJSON_PADDING bytes past the end of the text, and the caller's
  // view does not promise that those bytes are readable.
  buffer.resize(text.size() + simdjson::SIMDJSON_PADDING);
  std::copy(text.begin(), text.end(), buffer.begin());
  // The second argument is the length of the JSON, the third the whole allocation; the difference
  // between them is the padding.
  const simdjson::padded_string_view padded(buffer.data(), text.size(), buffer.size());

  simdjson::ondemand::document document;
  // Success here does not mean that the text is well formed throughout: values are parsed only
  // when they are read, so syntax errors can also surface in the loops below.
  if (auto error = state_->parser.iterate(padded).get(document)) {
    return tl::unexpected(describe(error, {}));
  }
  object members;
  if (auto error = document.get_object().get(members)) return tl::unexpected(describe(error, {}));

  DecodedPayload decoded;
  auto& payload = decoded.payload;
  auto& narrative = payload.narrative_attachment;
  // Shares its order with the seen flags: index 3 is occurredAt in both, and the two must change
  // together.
  std::string_view missing_check[] = {"payloadSchemaVersion", "eventId", "kind", "occurredAt",
                                      "narrativeAttachment"};
  bool seen[5] = {false, false, false, false, false};
  bool narrative_seen[4] = {false, false, false, false};

  const auto read_text = [](value& v, std::string_view member,
                            std::string& out) -> tl::expected<void, std::string> {
    std::string_view text;
    if (auto error = v.get_string().get(text)) return tl::unexpected(describe(error, member));
    // The view points into memory that the parser reuses for the next document, so the text has to
    // be copied into the record.
    out.assign(text);
    return {};
  };
  const auto read_optional =
      [&](value& v, std::string_view member,
          std::optional<std::string>& out) -> tl::expected<void, std::string> {
    bool is_null = false;
    // A value that is not null is not consumed by this test, so read_text can still read it.
    if (auto error = v.is_null().get(is_null)) return tl::unexpected(describe(error, member));
    if (is_null) {
      out.reset();
      return {};
    }
    out.emplace();
    return read_text(v, member, *out);
  };
  const auto read_integer = [](value& v, std::string_view member,
                               std::int64_t& out) -> tl::expected<void, std::string> {
    // Refuses a fraction such as 1.0, a quoted number and a value outside the signed 64-bit range.
    if (auto error = v.get_int64().get(out)) return tl::unexpected(describe(error, member));
    return {};
  };

  for (auto member : members) {
    std::string_view key;
    // Compares the unescaped key, so a name written with JSON escapes still matches.
    if (auto error = member.unescaped_key().get(key)) return tl::unexpected(describe(error, {}));
    value v = member.value();
    tl::expected<void, std::string> read;
    if (key == "payloadSchemaVersion") {
      read = read_integer(v, key, decoded.payload_schema_version);
      // Set even if the read failed, which is harmless because the check at the end of the loop
      // returns that error first.
      seen[0] = true;
    } else if (key == "eventId") {
      read = read_text(v, key, payload.event_id);
      seen[1] = true;
    } else if (key == "kind") {
      std::string name;
      read = read_text(v, key, name);
      if (read) {
        const auto kind = model::parse_event_kind(name);
        if (!kind) return tl::unexpected("unknown variant `" + name + "`");
        payload.kind = *kind;
      }
      seen[2] = true;
    } else if (key == "occurredAt") {
      read = read_text(v, key, payload.occurred_at);
      seen[3] = true;
    } else if (key == "workContext") {
      read = read_optional(v, key, payload.work_context);
    } else if (key == "note") {
      read = read_optional(v, key, payload.note);
    } else if (key == "narrativeAttachment") {
      object inner;
      if (auto error = v.get_object().get(inner)) return tl::unexpected(describe(error, key));
      for (auto field : inner) {
        std::string_view name;
        if (auto error = field.unescaped_key().get(name)) {
          return tl::unexpected(describe(error, {}));
        }
        value inner_value = field.value();
        if (name == "sourceReferenceId") {
          read = read_text(inner_value, name, narrative.source_reference_id);
          narrative_seen[0] = true;
        } else if (name == "sourceClass") {
          read = read_text(inner_value, name, narrative.source_class);
          narrative_seen[1] = true;
        } else if (name == "rawReferenceSchemaVersion") {
          read = read_integer(inner_value, name, narrative.raw_reference_schema_version);
          narrative_seen[2] = true;
        } else if (name == "narrativeCapability") {
          read = read_text(inner_value, name, narrative.narrative_capability);
          narrative_seen[3] = true;
        }
        // Must stay inside the inner loop: the next member would overwrite a failed result.
        if (!read) return tl::unexpected(read.error());
      }
      seen[4] = true;
    }
    if (!read) return tl::unexpected(read.error());
  }

  // Runs before the narrative check, so a payload without narrativeAttachment is reported by that
  // name and not by its first inner member.
  for (std::size_t i = 0; i < 5; ++i) {
    if (!seen[i]) return tl::unexpected("missing field `" + std::string(missing_check[i]) + "`");
  }
  // In the order of the narrative_seen flags, which are looked up by the same index.
  static constexpr std::string_view kNarrativeMembers[] = {
      "sourceReferenceId", "sourceClass", "rawReferenceSchemaVersion", "narrativeCapability"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!narrative_seen[i]) {
      return tl::unexpected("missing field `" + std::string(kNarrativeMembers[i]) + "`");
    }
  }
  return decoded;
}

}  // namespace tindlemarsh::queue
