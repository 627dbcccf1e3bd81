/*
 * Pins down the exact error texts of the argument decoders and the shapes of input they accept.
 * The failure tests run a table of JSON texts through one decoder and compare the whole message,
 * so any change in wording, punctuation or order of checks shows up here. The accepting cases
 * check that extra members are ignored, that the array form works for the event input and that
 * text arrives unchanged. The tests need no program state, since the decoders depend only on their
 * arguments.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tindlemarsh::commands {
namespace {

using nlohmann::json;

// The cases go from the outside in: first the key, then the type of the whole value, then missing
// members, then the type or text of single members, and last the length of the array form.
TEST(ArgumentsTest, RecordInputDecodingFailuresUseTheShellText) {
  const std::string prefix = "invalid args `input` for command `record_worker_event`: ";
  // `Input` with a capital counts as missing because keys match by case. The case without `kind`
  // shows that its absence is reported only once `eventId` has been read successfully.
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {R"({})", prefix + "command record_worker_event missing required key input"},
      {R"({"Input":{}})", prefix + "command record_worker_event missing required key input"},
      {R"({"input":null})", prefix + "invalid type: null, expected struct RecordWorkerEventInput"},
      {R"({"input":"start"})",
       prefix + "invalid type: string \"start\", expected struct RecordWorkerEventInput"},
      {R"({"input":{"kind":"start_work"}})", prefix + "missing field `eventId`"},
      {R"({"input":{"eventId":"x"}})", prefix + "missing field `kind`"},
      {R"({"input":{"eventId":7,"kind":"start_work"}})",
       prefix + "invalid type: integer `7`, expected a string"},
      {R"({"input":{"eventId":"x","kind":"Start_work"}})",
       prefix + "unknown variant `Start_work`, expected one of `start_work`, `stop_work`, "
                "`switch_context`, `start_break`, `end_break`, `worker_note`"},
      {R"({"input":{"eventId":"x","kind":"start_work","workContext":false}})",
       prefix + "invalid type: boolean `false`, expected a string"},
      {R"({"input":{"eventId":"x","kind":"start_work","note":["a"]}})",
       prefix + "invalid type: sequence, expected a string"},
      {R"({"input":{"eventId":"x","kind":"start_work","note":1.5}})",
       prefix + "invalid type: floating point `1.5`, expected a string"},
      {R"({"input":["x","start_work",null]})",
       prefix + "invalid length 3, expected struct RecordWorkerEventInput with 4 elements"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_record_input(json::parse(c.arguments), "record_worker_event");
    // The assertion also guards the next line, since `error()` may be read only from a result that
    // holds no value.
    ASSERT_FALSE(decoded) << c.arguments;
    EXPECT_EQ(decoded.error(), c.message) << c.arguments;
  }
}

// The object form carries extra members at both levels, beside `input` and inside it, and neither
// stops the decoding.
TEST(ArgumentsTest, RecordInputAcceptsObjectsWithExtraMembersAndFourValueArrays) {
  const auto object = decode_record_input(
      json::parse(R"({"input":{"eventId":"id","kind":"worker_note","workContext":null,)"
                  R"("note":"n","occurredAt":"2020-01-01T00:00:00.000Z"},"extra":1})"),
      "record_worker_event");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->event_id, "id");
  EXPECT_EQ(object->kind, model::DesktopEventKind::WorkerNote);
  // An explicit null leaves the optional empty, just as an absent member would.
  EXPECT_FALSE(object->work_context);
  EXPECT_EQ(object->note, "n");

  // The array form must still give all four values, so the empty note is written as null instead
  // of being left off.
  const auto array = decode_record_input(
      json::parse(R"({"input":["id","switch_context","Yard",null]})"), "record_worker_event");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->kind, model::DesktopEventKind::SwitchContext);
  EXPECT_EQ(array->work_context, "Yard");
  EXPECT_FALSE(array->note);
}

// Both members are required here, so null is refused with a type error, unlike the optional texts
// of an event.
TEST(ArgumentsTest, EnrollInputNeedsBothTexts) {
  const std::string prefix = "invalid args `input` for command `enroll_desktop_device`: ";
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {R"({})", prefix + "command enroll_desktop_device missing required key input"},
      {R"({"input":{"claimToken":"abc"}})", prefix + "missing field `workerLabel`"},
      {R"({"input":{"claimToken":null,"workerLabel":"Desk"}})",
       prefix + "invalid type: null, expected a string"},
      {R"({"input":["abc"]})",
       prefix + "invalid length 1, expected struct EnrollDeviceInput with 2 elements"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_enroll_input(json::parse(c.arguments), "enroll_desktop_device");
    ASSERT_FALSE(decoded) << c.arguments;
    EXPECT_EQ(decoded.error(), c.message);
  }
  // The spaces around the token must survive: the decoder passes text on untouched and leaves any
  // trimming to later steps.
  const auto decoded = decode_enroll_input(
      json::parse(R"({"input":{"claimToken":" t ","workerLabel":"Desk","x":1}})"),
      "enroll_desktop_device");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->claim_token, " t ");
  EXPECT_EQ(decoded->worker_label, "Desk");
}

// Matching is by exact text, so `Offline` is refused, and an object wrapped around the right word
// is described as a map and refused too.
TEST(ArgumentsTest, NetworkModeIsOneOfTwoExactTexts) {
  const std::string prefix = "invalid args `mode` for command `set_network_mode`: ";
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {R"({})", prefix + "command set_network_mode missing required key mode"},
      {R"({"mode":"Offline"})",
       prefix + "unknown variant `Offline`, expected `online` or `offline`"},
      {R"({"mode":1})", prefix + "invalid type: integer `1`, expected a string"},
      {R"({"mode":{"value":"online"}})", prefix + "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_network_mode(json::parse(c.arguments), "set_network_mode");
    ASSERT_FALSE(decoded) << c.arguments;
    EXPECT_EQ(decoded.error(), c.message);
  }
  // `value()` throws if decoding failed, so a broken accepting path still fails the test.
  EXPECT_EQ(decode_network_mode(json::parse(R"({"mode":"offline"})"), "set_network_mode").value(),
            queue::NetworkMode::Offline);
}

}  // namespace
}  // namespace tindlemarsh::commands
