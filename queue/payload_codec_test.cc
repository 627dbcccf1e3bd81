/*
 * Pins down the JSON form of an event's payload and of its reason codes, and how the decoder
 * judges text that departs from it. The encoder's output is compared byte for byte; the decoder is
 * run on tables of texts, each with the error or the values it must give. before_valid and
 * after_valid build many of these texts by placing extra members around a complete payload, which
 * works because a repeated member is read from its last copy.
 */
#include "queue/payload_codec.h"

#include <gtest/gtest.h>

namespace tindlemarsh::queue {
namespace {

// Holds one present text with quotes and an emoji and one absent text, so a single encoding shows
// both escaping and null. The attachment's other members keep their defaults, which the expected
// JSON spells out.
EncryptedEventPayload sample() {
  EncryptedEventPayload payload;
  payload.event_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  payload.kind = model::DesktopEventKind::WorkerNote;
  payload.occurred_at = "2025-01-31T08:15:00.250Z";
  payload.work_context = "Dock \"4\" \xF0\x9F\x93\xA6";
  payload.note = std::nullopt;
  payload.narrative_attachment.source_reference_id = payload.event_id;
  return payload;
}

TEST(PayloadCodecTest, WritesTheFixedFormAndReadsItBack) {
  const auto json = encode_payload(sample()).value();
  EXPECT_EQ(json,
            R"({"payloadSchemaVersion":1,"eventId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("kind":"worker_note","occurredAt":"2025-01-31T08:15:00.250Z",)"
            R"("workContext":"Dock \"4\" )"
            "\xF0\x9F\x93\xA6"
            R"(","note":null,)"
            R"("narrativeAttachment":{"sourceReferenceId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("sourceClass":"worker_explicit_control","rawReferenceSchemaVersion":1,)"
            R"("narrativeCapability":"future_not_implemented"}})");
  const auto decoded = decode_payload(json).value();
  EXPECT_EQ(decoded.payload, sample());
  EXPECT_EQ(decoded.payload_schema_version, 1);
}

// Version 2, source class "c" and raw version 7 all decode: the decoder checks types and the
// kind's name, and leaves judging the version to its caller.
TEST(PayloadCodecTest, IgnoresUnknownMembersAndTreatsMissingOptionalTextsAsAbsent) {
  const auto decoded =
      decode_payload(R"({"extra":{"deep":[1,{"x":null}]},"payloadSchemaVersion":2,"eventId":"e",)"
                     R"("kind":"stop_work","occurredAt":"t","later":[true],"narrativeAttachment":)"
                     R"({"sourceReferenceId":"e","sourceClass":"c","rawReferenceSchemaVersion":7,)"
                     R"("narrativeCapability":"n","more":{}}})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->payload_schema_version, 2);
  EXPECT_EQ(decoded->payload.kind, model::DesktopEventKind::StopWork);
  EXPECT_FALSE(decoded->payload.work_context);
  EXPECT_FALSE(decoded->payload.note);
  EXPECT_EQ(decoded->payload.narrative_attachment.raw_reference_schema_version, 7);
}

// Asks only for a refusal with some text; NamesTheFirstFaultInTheOrderOfMemberNames checks the
// wording.
TEST(PayloadCodecTest, RefusesMalformedPayloads) {
  const std::string narrative =
      R"("narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
      R"("rawReferenceSchemaVersion":1,"narrativeCapability":"n"})";
  // Ends in a comma, so another member has to follow it, and leaves out the version so that each
  // case can supply its own or none.
  const std::string base = R"("eventId":"e","kind":"start_work","occurredAt":"t",)";
  const std::string cases[] = {
      "",
      "[]",
      "not json",
      R"({"payloadSchemaVersion":1,)" + base + narrative,  // cut short
      "{" + base + narrative + "}",                        // no version
      R"({"payloadSchemaVersion":1.0,)" + base + narrative + "}",
      R"({"payloadSchemaVersion":"1",)" + base + narrative + "}",
      R"({"payloadSchemaVersion":1,"eventId":"e","kind":"Start_work","occurredAt":"t",)" +
          narrative + "}",
      R"({"payloadSchemaVersion":1,"eventId":7,"kind":"start_work","occurredAt":"t",)" + narrative +
          "}",
      R"({"payloadSchemaVersion":1,)" + base + R"("workContext":5,)" + narrative + "}",
      R"({"payloadSchemaVersion":1,)" + base + R"("narrativeAttachment":null})",
      R"({"payloadSchemaVersion":1,)" + base +
          R"("narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
          R"("narrativeCapability":"n"}})",
  };
  for (const auto& text : cases) {
    const auto decoded = decode_payload(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_FALSE(decoded.error().empty()) << text;
  }
}

// A payload with every member well formed, `members` written in front of them: a later copy
// of a member stands in for the earlier one.
std::string before_valid(const std::string& members) {
  // `members` must end in a comma, or be empty.
  return "{" + members +
         R"("payloadSchemaVersion":1,"eventId":"e","kind":"start_work","occurredAt":"t",)"
         R"("narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
         R"("rawReferenceSchemaVersion":1,"narrativeCapability":"n"}})";
}

// A payload with every member well formed, `members` written after them.
std::string after_valid(const std::string& members) {
  // `members` must begin with a comma, or be empty: after_valid("") is the plain valid payload.
  return R"({"payloadSchemaVersion":1,"eventId":"e","kind":"start_work","occurredAt":"t",)"
         R"("narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
         R"("rawReferenceSchemaVersion":1,"narrativeCapability":"n"})" +
         members + "}";
}

// Settles which error wins when several apply: first broken JSON, anywhere in the text, then a top
// level that is not an object, then malformed members by alphabetical name, then missing ones.
// With workContext 5, occurredAt [] and eventId 7 the error names eventId, as it sorts first.
// Missing members follow the written order instead: `{}` reports payloadSchemaVersion although
// eventId sorts before it, and an attachment with only sourceClass reports sourceReferenceId.
TEST(PayloadCodecTest, NamesTheFirstFaultInTheOrderOfMemberNames) {
  // Among the integers, 9223372036854775808 is 2^63, one past the signed range but still an
  // unsigned 64-bit number, and gets the 64-bit message; 18446744073709551616 is 2^64, fits
  // neither, and is refused as no integer at all, like 1.0 and 1e2. 1e999 exceeds a double and
  // counts as invalid JSON.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the payload is not valid JSON"},
      {after_valid(R"(,"eventId":7,"x":})"), "the payload is not valid JSON"},
      {after_valid(",\"payloadSchemaVersion\":1e999"), "the payload is not valid JSON"},
      {after_valid("") + " {}", "the payload is not valid JSON"},
      {"[" + after_valid("") + "]", "the payload is not an object"},
      {R"("text")", "the payload is not an object"},
      {"null", "the payload is not an object"},
      {"{}", "missing field `payloadSchemaVersion`"},
      // Malformed before missing, and by name rather than by place in the text.
      {R"({"workContext":5})", "`workContext`: expected a string"},
      {R"({"workContext":5,"occurredAt":[],"eventId":7})", "`eventId`: expected a string"},
      {R"({"note":{},"occurredAt":null})", "`note`: expected a string"},
      {R"({"payloadSchemaVersion":"1","occurredAt":1})", "`occurredAt`: expected a string"},
      {R"({"kind":"Start_work","eventId":7})", "`eventId`: expected a string"},
      {R"({"workContext":5,"kind":"Start_work"})", "unknown variant `Start_work`"},
      {R"({"kind":null})", "`kind`: expected a string"},
      {R"({"workContext":5,"narrativeAttachment":[]})",
       "`narrativeAttachment`: expected an object"},
      {R"({"workContext":5,"narrativeAttachment":{"sourceReferenceId":1,"sourceClass":2}})",
       "`sourceClass`: expected a string"},
      {R"({"narrativeAttachment":{"sourceReferenceId":1,"narrativeCapability":false}})",
       "`narrativeCapability`: expected a string"},
      {R"({"narrativeAttachment":{"rawReferenceSchemaVersion":"1","sourceClass":2}})",
       "`rawReferenceSchemaVersion`: expected an integer"},
      {R"({"eventId":"e","narrativeAttachment":{}})", "missing field `payloadSchemaVersion`"},
      {after_valid(R"(,"narrativeAttachment":{"sourceClass":"c"})"),
       "missing field `sourceReferenceId`"},
      {after_valid(R"(,"narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c"})"),
       "missing field `rawReferenceSchemaVersion`"},
      // Integers: beyond 64 bits signed, fractional, exponent, or another type.
      {after_valid(R"(,"payloadSchemaVersion":9223372036854775808)"),
       "`payloadSchemaVersion`: expected a 64-bit integer"},
      {after_valid(R"(,"payloadSchemaVersion":18446744073709551616)"),
       "`payloadSchemaVersion`: expected an integer"},
      {after_valid(R"(,"payloadSchemaVersion":1.0)"),
       "`payloadSchemaVersion`: expected an integer"},
      {after_valid(R"(,"payloadSchemaVersion":1e2)"),
       "`payloadSchemaVersion`: expected an integer"},
      {after_valid(R"(,"payloadSchemaVersion":true)"),
       "`payloadSchemaVersion`: expected an integer"},
      {after_valid(R"(,"narrativeAttachment":{"rawReferenceSchemaVersion":9223372036854775808})"),
       "`rawReferenceSchemaVersion`: expected a 64-bit integer"},
      // The last copy of a member is the one read.
      {after_valid(R"(,"eventId":7)"), "`eventId`: expected a string"},
      {after_valid(R"(,"narrativeAttachment":null)"), "`narrativeAttachment`: expected an object"},
      {after_valid(R"(,"note":"n","note":5)"), "`note`: expected a string"},
      // Names are compared once unescaped.
      {after_valid(R"(,"event\u0049d":7)"), "`eventId`: expected a string"},
  };
  for (const auto& [text, error] : cases) {
    const auto decoded = decode_payload(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

// Members are matched by name and depth, so an eventId inside `extra` or an array is skipped
// whatever its type. A repeated attachment replaces the earlier one whole: a first copy holding
// only sourceClass 5 does no harm when a complete one follows.
TEST(PayloadCodecTest, ReadsOnlyItsOwnMembersAndTheirLastCopies) {
  const struct {
    std::string text;
    std::int64_t version;
    std::string event_id;
    std::optional<std::string> note;
    std::int64_t raw_reference_schema_version;
  } cases[] = {
      {after_valid(""), 1, "e", std::nullopt, 1},
      // Members of the same names deeper down belong to someone else.
      {after_valid(R"(,"extra":{"eventId":5,"sourceClass":5,"narrativeAttachment":7})"), 1, "e",
       std::nullopt, 1},
      {after_valid(R"(,"later":[{"eventId":5},[{"note":1}],"note"])"), 1, "e", std::nullopt, 1},
      {before_valid(R"("narrativeAttachment":{"sourceClass":5},)"), 1, "e", std::nullopt, 1},
      {after_valid(R"(,"narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
                   R"("more":{"rawReferenceSchemaVersion":"x","sourceClass":[]},)"
                   R"("rawReferenceSchemaVersion":-3,"narrativeCapability":"n"})"),
       1, "e", std::nullopt, -3},
      // Earlier copies, well formed or not, give way to the last.
      {before_valid(R"("eventId":7,"payloadSchemaVersion":"x",)"), 1, "e", std::nullopt, 1},
      {after_valid(R"(,"eventId":"f","payloadSchemaVersion":-9223372036854775808)"), INT64_MIN, "f",
       std::nullopt, 1},
      {after_valid(R"(,"note":"first","note":null)"), 1, "e", std::nullopt, 1},
      {after_valid(R"(,"note":null,"note":"second")"), 1, "e", "second", 1},
      {after_valid(R"(,"no\u0074e":"\u00e9\n")"), 1, "e", "\xC3\xA9\n", 1},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_payload(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded->payload_schema_version, c.version) << c.text;
    EXPECT_EQ(decoded->payload.event_id, c.event_id) << c.text;
    EXPECT_EQ(decoded->payload.note, c.note) << c.text;
    EXPECT_EQ(decoded->payload.narrative_attachment.raw_reference_schema_version,
              c.raw_reference_schema_version)
        << c.text;
    // Some cases carry other types for sourceClass deeper down or in an earlier copy, so this
    // shows that neither leaks into the result.
    EXPECT_EQ(decoded->payload.narrative_attachment.source_class, "c") << c.text;
  }
}

TEST(PayloadCodecTest, ReasonCodesAreAnArrayOfStrings) {
  EXPECT_EQ(decode_reason_codes("[]").value(), std::vector<std::string>{});
  EXPECT_EQ(decode_reason_codes(R"(["a","b"])").value(), (std::vector<std::string>{"a", "b"}));
  // Covers empty text, other JSON types, an element that is not a string and a cut-off array.
  // `null` is refused too, so having no codes must be written as `[]`.
  for (const char* bad : {"", "{}", "[1]", "[\"a\"", "null"}) {
    EXPECT_FALSE(decode_reason_codes(bad)) << bad;
  }
  EXPECT_EQ(encode_reason_codes({"late", "edit"}).value(), R"(["late","edit"])");
}

// The exact text matters: AES-GCM authenticates it, so a payload sealed under one spelling does
// not open under another. Sequence 12 goes in as plain decimal digits after the id.
TEST(PayloadCodecTest, AssociatedDataBindsIdAndSequence) {
  EXPECT_EQ(payload_associated_data("id", 12), "tindlemarsh-payload-v1:id:12");
}

}  // namespace
}  // namespace tindlemarsh::queue
