/*
 * Checks UUID parsing, printing and generation against each other: accepted text must print back
 * in one canonical form, and generated values must survive a round trip through text.
 */
#include "support/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tindlemarsh::support {
namespace {

TEST(UuidTest, AcceptsExactlyTheFourTextualForms) {
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Several refused entries keep an accepted length, so they get past the length switch and test
  // the later checks: the one with its hyphen moved to the end still has 36 characters and fails
  // at position 8.
  const Case cases[] = {
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5bd9cb-469f-a165-70867728950e-", false},
      {"{0f8fad5bd9cb469fa16570867728950e}", false},
      {"(0f8fad5b-d9cb-469f-a165-70867728950e)", false},
      {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {" 0f8fad5b-d9cb-469f-a165-70867728950e", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_uuid(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), canonical) << c.text;
    }
  }
}

TEST(UuidTest, NilIsRecognisedInEveryForm) {
  EXPECT_TRUE(parse_uuid("00000000-0000-0000-0000-000000000000")->is_nil());
  EXPECT_TRUE(parse_uuid("00000000000000000000000000000000")->is_nil());
  // Only the last byte differs from zero, so is_nil has to look at all sixteen.
  EXPECT_FALSE(parse_uuid("00000000-0000-0000-0000-000000000001")->is_nil());
}

TEST(UuidTest, RandomVersionFourUuidsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto uuid = random_uuid_v4();
    ASSERT_TRUE(uuid);
    const std::string text = uuid->to_string();
    // Twelve digits and two hyphens come before byte 6, so its first digit, the version, is at
    // index 14.
    EXPECT_EQ(text[14], '4') << text;
    // Byte 8 follows sixteen digits and three hyphens. Its top bits are 10, which leaves 8, 9, a
    // or b as the first digit.
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(parse_uuid(text), uuid);
    seen.insert(text);
  }
  // The set drops repeats, so a smaller size would mean a duplicate.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tindlemarsh::support
