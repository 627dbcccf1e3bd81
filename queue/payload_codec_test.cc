/*
 * Pins the exact stored text of a payload, of reason codes and of the associated data, and checks
 * what the decoder accepts and refuses. The literals matter as much as the round trip: an encoder
 * and decoder changed together would still agree with each other, but no longer with these texts.
 */
#include "queue/payload_codec.h"

#include <gtest/gtest.h>

namespace tindlemarsh::queue {
namespace {

// Leaves the source class, schema version and capability of the narrative attachment unset, so the
// expected text below also pins the defaults of the record.
EncryptedEventPayload sample() {
  EncryptedEventPayload payload;
  payload.event_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  payload.kind = model::DesktopEventKind::WorkerNote;
  payload.occurred_at = "2025-01-31T08:15:00.250Z";
  // Quotes must be escaped in the JSON, while the four-byte UTF-8 character must pass through
  // unescaped.
  payload.work_context = "Dock \"4\" \xF0\x9F\x93\xA6";
  payload.note = std::nullopt;
  payload.narrative_attachment.source_reference_id = payload.event_id;
  return payload;
}

TEST(PayloadCodecTest, WritesTheFixedFormAndReadsItBack) {
  const auto json = encode_payload(sample()).value();
  // The literal is split around the UTF-8 bytes because a raw string would keep the \x escapes as
  // plain characters.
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

TEST(PayloadCodecTest, IgnoresUnknownMembersAndTreatsMissingOptionalTextsAsAbsent) {
  // Version 2 decodes without an error, since judging the version is left to the caller.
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

TEST(PayloadCodecTest, RefusesMalformedPayloads) {
  const std::string narrative =
      R"("narrativeAttachment":{"sourceReferenceId":"e","sourceClass":"c",)"
      R"("rawReferenceSchemaVersion":1,"narrativeCapability":"n"})";
  // Ends in a comma, so each case must put another member after it.
  const std::string base = R"("eventId":"e","kind":"start_work","occurredAt":"t",)";
  // Most cases spoil one thing in an otherwise complete payload: 1.0 is a number but not an
  // integer, and "Start_work" differs from a known kind only by its capital.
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
    // Stops at the first text that is accepted, because the result would then hold no error to
    // read below.
    ASSERT_FALSE(decoded) << text;
    EXPECT_FALSE(decoded.error().empty()) << text;
  }
}

TEST(PayloadCodecTest, ReasonCodesAreAnArrayOfStrings) {
  EXPECT_EQ(decode_reason_codes("[]").value(), std::vector<std::string>{});
  EXPECT_EQ(decode_reason_codes(R"(["a","b"])").value(), (std::vector<std::string>{"a", "b"}));
  // The bad texts fail at different steps: "{}" and "null" parse but are not arrays, "[1]" is an
  // array with a wrong element, and the unclosed array does not parse.
  for (const char* bad : {"", "{}", "[1]", "[\"a\"", "null"}) {
    EXPECT_FALSE(decode_reason_codes(bad)) << bad;
  }
  EXPECT_EQ(encode_reason_codes({"late", "edit"}).value(), R"(["late","edit"])");
}

TEST(PayloadCodecTest, AssociatedDataBindsIdAndSequence) {
  EXPECT_EQ(payload_associated_data("id", 12), "tindlemarsh-payload-v1:id:12");
}

}  // namespace
}  // namespace tindlemarsh::queue
