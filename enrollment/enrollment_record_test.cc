/*
 * Checks the policy and record conversions, first directly on JSON values and then through an
 * enrollment store reading real files. The policy tests copy one sample and change a single
 * member. The record tests edit the sample file text, write it where the store looks, and load it.
 * Together they fix what reading tolerates, what it refuses, and the exact bytes that writing
 * produces.
 */
#include "enrollment/enrollment_record.h"

#include <gtest/gtest.h>

#include "enrollment/enrollment_store.h"
#include "enrollment/enrollment_test_support.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::enrollment {
namespace {

using test_support::kSampleRecordText;
using test_support::sample_record;

// Two optional members are null and two hold text, so both forms are covered whenever this sample
// is written out.
const nlohmann::json kSamplePolicy = R"({
  "releaseChannel": "stable", "rolloutPercentage": 25, "automaticUpdatesEnabled": true,
  "targetVersion": "0.1.3", "minimumVersion": null, "enforcementAfter": "2025-03-01T00:00:00Z",
  "version": 7, "updatedAt": null
})"_json;

// The same text with one part swapped, so that each case shows only what it changes.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string result(text);
  const auto at = result.find(from);
  // A search text that no longer occurs stops the test. Without this, the case would quietly run
  // on the unchanged sample and prove nothing.
  if (at == std::string::npos) throw std::logic_error("no " + std::string(from));
  // Only the first match is swapped, so the search text must be specific enough to hit the
  // intended place.
  result.replace(at, from.size(), to);
  return result;
}

std::string sample_with(std::string_view from, std::string_view to) {
  return replaced(kSampleRecordText, from, to);
}

TEST(DesktopPolicyTest, IntegersMustBeWholeAndWithinSigned64Bits) {
  struct Case {
    std::string number;
    std::optional<std::int64_t> read;
  };
  // The accepted values end exactly at the signed 64-bit limits, and one step past either limit is
  // refused. 9223372036854775808 still fits an unsigned 64-bit number, whereas
  // 18446744073709551616 does not and is parsed as floating point. Notation counts too: 25.0 and
  // 1e2 are whole in value but are floating point to the parser, so they are refused.
  const Case cases[] = {
      {"0", 0},
      {"100", 100},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"25.0", std::nullopt},
      {"25.5", std::nullopt},
      {"2.5e1", std::nullopt},
      {"1e2", std::nullopt},
      {"-0.0", std::nullopt},
      {"\"25\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& member : {"rolloutPercentage", "version"}) {
    for (const auto& [number, read] : cases) {
      SCOPED_TRACE(std::string(member) + " = " + number);
      auto json = kSamplePolicy;
      // Parsing the number from text matters, as it lets the JSON library choose the same number
      // type it would choose for a file.
      json[member] = nlohmann::json::parse(number);
      const auto policy = policy_from_json(json);
      // This must stop the test on a mismatch, since the next lines read the policy's value.
      ASSERT_EQ(policy.has_value(), read.has_value());
      if (read) {
        EXPECT_EQ(std::string(member) == "version" ? policy->version : policy->rollout_percentage,
                  *read);
      }
    }
  }
}

TEST(DesktopPolicyTest, RequiredMembersMustBePresentAndOfTheirType) {
  for (const auto& member :
       {"releaseChannel", "rolloutPercentage", "automaticUpdatesEnabled", "version"}) {
    SCOPED_TRACE(member);
    auto missing = kSamplePolicy;
    missing.erase(member);
    EXPECT_FALSE(policy_from_json(missing));
    auto null = kSamplePolicy;
    null[member] = nullptr;
    EXPECT_FALSE(policy_from_json(null));
    auto wrong = kSamplePolicy;
    // An array is the wrong type for all four members, so one value serves the whole list.
    wrong[member] = nlohmann::json::array();
    EXPECT_FALSE(policy_from_json(wrong));
  }
  // The text "true" must not be taken for the boolean.
  auto text_flag = kSamplePolicy;
  text_flag["automaticUpdatesEnabled"] = "true";
  EXPECT_FALSE(policy_from_json(text_flag));
  EXPECT_FALSE(policy_from_json(nlohmann::json::array()));
  EXPECT_FALSE(policy_from_json(nullptr));
}

TEST(DesktopPolicyTest, OptionalMembersMissingOrNullAreAbsentAndOtherwiseMustBeText) {
  // Pointers to members let one loop compare the right field for each JSON name.
  const std::pair<const char*, std::optional<std::string> DesktopPolicy::*> members[] = {
      {"targetVersion", &DesktopPolicy::target_version},
      {"minimumVersion", &DesktopPolicy::minimum_version},
      {"enforcementAfter", &DesktopPolicy::enforcement_after},
      {"updatedAt", &DesktopPolicy::updated_at},
  };
  for (const auto& [name, field] : members) {
    SCOPED_TRACE(name);
    auto present = kSamplePolicy;
    // Any text will do, even for the two date members, because the policy reader does not look at
    // the format.
    present[name] = "2.0.0";
    ASSERT_TRUE(policy_from_json(present));
    EXPECT_EQ(policy_from_json(present).value().*field, "2.0.0");

    auto missing = kSamplePolicy;
    missing.erase(name);
    ASSERT_TRUE(policy_from_json(missing));
    EXPECT_EQ(policy_from_json(missing).value().*field, std::nullopt);

    auto null = kSamplePolicy;
    null[name] = nullptr;
    ASSERT_TRUE(policy_from_json(null));
    EXPECT_EQ(policy_from_json(null).value().*field, std::nullopt);

    auto number = kSamplePolicy;
    number[name] = 2;
    EXPECT_FALSE(policy_from_json(number));
  }
}

TEST(DesktopPolicyTest, WritesEveryMemberInOrderWithAbsentAsNullAndReadsBackEqual) {
  auto json = kSamplePolicy;
  // An unknown member must not make reading fail, and the exact text expected below shows that it
  // is not written back.
  json["futureRule"] = {{"nested", true}};
  const auto policy = policy_from_json(json);
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy_to_json(*policy).dump(),
            R"({"releaseChannel":"stable","rolloutPercentage":25,"automaticUpdatesEnabled":true,)"
            R"("targetVersion":"0.1.3","minimumVersion":null,)"
            R"("enforcementAfter":"2025-03-01T00:00:00Z","version":7,"updatedAt":null})");
  // Going through text also bridges two types: the writer gives an ordered_json, while the reader
  // takes a plain json.
  EXPECT_EQ(policy_from_json(nlohmann::json::parse(policy_to_json(*policy).dump())), *policy);
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Writes the bytes straight to the record's path, bypassing the store's own save, so that
  // malformed files can be tried.
  EnrollmentResult<std::optional<LocalEnrollmentRecord>> load(std::string_view text) {
    platform::testing::write_file(store_.record_path(), text);
    return store_.load_record();
  }

  // Members are built in the order they are declared, and the store is made from the folder and
  // the credentials, so it has to come last.
  platform::testing::TemporaryFolder folder_;
  platform::MemoryCredentialStore credentials_;
  EnrollmentStore store_{folder_.path(), credentials_};
};

TEST_F(RecordFileTest, LoadsOnlyCompleteWellTypedRecords) {
  struct Case {
    std::string name;
    std::string text;
    bool loads;
  };
  // Several edits keep the JSON valid so that only the intended rule can refuse it. For the policy
  // cases the original object is renamed to "old", an ignored member, and a null or a string takes
  // its place. The invalid UTF-8 case swaps the two bytes C3 AB for the lone byte EB, which is not
  // a complete UTF-8 sequence.
  std::vector<Case> cases = {
      {"the written form", std::string(kSampleRecordText), true},
      {"white space around", " \n\t" + std::string(kSampleRecordText) + "\r\n ", true},
      {"compact", nlohmann::json::parse(kSampleRecordText).dump(), true},
      {"a reported record", sample_with(R"("lastReportedAt": null)", R"("lastReportedAt": "x")"),
       true},
      {"unknown members", sample_with(R"("platform")", R"("pin": [1, {"a": null}], "platform")"),
       true},
      {"a UUID in braces",
       sample_with(R"("6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f")",
                   R"("{6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f}")"),
       true},
      {"empty file", "", false},
      {"only white space", " \n", false},
      {"empty object", "{}", false},
      {"an array", "[]", false},
      {"null", "null", false},
      {"a string", R"("record")", false},
      {"truncated", std::string(kSampleRecordText.substr(0, kSampleRecordText.size() / 2)), false},
      {"trailing text", std::string(kSampleRecordText) + "x", false},
      {"two values", std::string(kSampleRecordText) + "{}", false},
      {"a byte order mark", "\xEF\xBB\xBF" + std::string(kSampleRecordText), false},
      {"a comment", "// record\n" + std::string(kSampleRecordText), false},
      {"invalid UTF-8", sample_with("Zo\xC3\xAB", "Zo\xEB"), false},
      {"policy null", sample_with(R"("policy": {)", R"("policy": null, "old": {)"), false},
      {"policy not an object", sample_with(R"("policy": {)", R"("policy": "stable", "old": {)"),
       false},
      {"label a number", sample_with(R"("Zoë's \"front\" desk")", "5"), false},
      {"lastReportedAt a number",
       sample_with(R"("lastReportedAt": null)", R"("lastReportedAt": 0)"), false},
      {"a fractional rollout",
       sample_with(R"("rolloutPercentage": 25)", R"("rolloutPercentage": 25.5)"), false},
      {"a rollout written as a float",
       sample_with(R"("rolloutPercentage": 25)", R"("rolloutPercentage": 25.0)"), false},
      {"a version past 64 bits",
       sample_with(R"("version": 7)", R"("version": 9223372036854775808)"), false},
      {"a version below 64 bits",
       sample_with(R"("version": 7)", R"("version": -9223372036854775809)"), false},
      {"a UUID one digit short", sample_with("70867728950e", "70867728950"), false},
      {"a UUID with a non-digit", sample_with("70867728950e", "70867728950g"), false},
      {"a UUID with misplaced hyphens", sample_with("0f8fad5b-d9cb", "0f8fad5bd-9cb"), false},
      {"an empty UUID", sample_with(R"("7c9e6679-7425-40de-944b-e07fc1f90ae7")", R"("")"), false},
      {"a UUID as a number", sample_with(R"("7c9e6679-7425-40de-944b-e07fc1f90ae7")", "7"), false},
  };
  // Every required member, once missing and once null.
  const auto sample = nlohmann::ordered_json::parse(kSampleRecordText);
  for (const auto& [member, value] : sample.items()) {
    // This is the one top-level member that may be missing or null, so it does not belong among
    // the failing cases.
    if (member == "lastReportedAt") continue;
    // Every case starts from a fresh copy, so exactly one member differs from the sample.
    auto missing = sample;
    missing.erase(member);
    cases.push_back({member + " missing", missing.dump(2), false});
    auto null = sample;
    null[member] = nullptr;
    cases.push_back({member + " null", null.dump(2), false});
  }
  for (const auto& member :
       {"releaseChannel", "rolloutPercentage", "automaticUpdatesEnabled", "version"}) {
    auto missing = sample;
    missing["policy"].erase(member);
    cases.push_back({std::string("policy.") + member + " missing", missing.dump(2), false});
  }

  for (const auto& [name, text, loads] : cases) {
    SCOPED_TRACE(name);
    const auto loaded = load(text);
    if (loads) {
      ASSERT_TRUE(loaded);
      // The result can also succeed with no record in it, which would not count as loading this
      // text.
      ASSERT_TRUE(loaded->has_value());
    } else {
      ASSERT_FALSE(loaded);
      // The precise reason is not passed on: whatever is wrong with the file, the store reports
      // the same storage error.
      EXPECT_EQ(loaded.error(), EnrollmentError::record_storage());
    }
  }
}

// Letter case is lost when a UUID is parsed, so the record equals the sample and is written back
// with the sample's exact bytes.
TEST_F(RecordFileTest, ReadsUuidsInEitherLetterCaseAndWritesThemLowercase) {
  const auto text =
      sample_with("0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E");
  const auto loaded = load(text);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(**loaded, sample_record());
  EXPECT_EQ(format_record_text(**loaded), kSampleRecordText);
}

TEST_F(RecordFileTest, ANextSaveNormalisesWhatReadingTolerated) {
  // Each text differs from the sample file but means the same record: a missing optional member
  // equals a null one, and unknown members are ignored at both levels.
  const std::pair<std::string, std::string> cases[] = {
      {"lastReportedAt missing", sample_with("\"lastReportedAt\": null,\n", "")},
      {"unknown members",
       sample_with(R"("policy": {)", R"("extra": {"deep": [1]}, "policy": {"newRule": 3,)")},
      {"optional policy member missing", sample_with("\"minimumVersion\": null,\n    ", "")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const auto loaded = load(text);
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ(**loaded, sample_record());
    ASSERT_TRUE(store_.save_record(**loaded));
    // Saving rebuilds the file from the record alone, so missing members return as null and
    // unknown ones disappear.
    EXPECT_EQ(platform::testing::read_file(store_.record_path()), kSampleRecordText);
  }
}

TEST_F(RecordFileTest, EveryTruncationOfARecordFailsCleanly) {
  ASSERT_TRUE(store_.save_record(sample_record()));
  const std::string whole = platform::testing::read_file(store_.record_path());
  // The lengths run from 0, an empty file, to one byte short of the whole. This works because the
  // file ends in its closing brace with no newline after it: if there were one, the longest cut
  // would still be a complete record and would load.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const auto loaded = load(std::string_view(whole).substr(0, length));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), EnrollmentError::record_storage());
  }
  // The uncut text must load, which shows that the failures above come from the cutting and not
  // from the sample.
  const auto loaded = load(whole);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(**loaded, sample_record());
}

}  // namespace
}  // namespace tindlemarsh::enrollment
