/*
 * Checks trimming and the length rule for optional text, with inputs where counting bytes and
 * counting code points give different answers.
 */
#include "model/text_rules.h"

#include <gtest/gtest.h>

namespace tindlemarsh::model {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(TextRulesTest, TrimsEveryUnicodeWhiteSpaceButNothingElse) {
  const std::string white =
      " \t\n\v\f\r\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000";
  // The same run stands at both ends, so the forward and the backward scan each meet every
  // character in it.
  EXPECT_EQ(trim_unicode_white_space(white + "Dock 4" + white), "Dock 4");
  EXPECT_EQ(trim_unicode_white_space(white), "");
  // Zero-width space and the byte-order mark are not White_Space.
  EXPECT_EQ(trim_unicode_white_space("\u200BDock\uFEFF"), "\u200BDock\uFEFF");
  // The final "à" is encoded as C3 A0, and A0 is also the code of the no-break space; trimming
  // byte by byte would cut the letter in half.
  EXPECT_EQ(trim_unicode_white_space("caf\u00E9 \u00E0"), "caf\u00E9 \u00E0");
}

TEST(TextRulesTest, NormalisesOptionalTextWithItsLimit) {
  const std::string emoji = "\xF0\x9F\x93\xA6";  // one code point, four bytes
  // Rows sit on both sides of the limit: 160 emoji are 640 bytes and pass, 161 fail, and padding
  // around 160 letters does not count.
  const struct {
    std::optional<std::string> input;
    std::optional<std::string> normalised;
    bool fails;
  } cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {" \u3000\t", std::nullopt, false},
      {"  Dock  ", "Dock", false},
      {repeat("a", 160), repeat("a", 160), false},
      {"  " + repeat("a", 160) + "\u00A0", repeat("a", 160), false},
      {repeat("a", 161), std::nullopt, true},
      {repeat(emoji, 160), repeat(emoji, 160), false},
      {repeat(emoji, 161), std::nullopt, true},
      {repeat("\u00E9", 160), repeat("\u00E9", 160), false},
  };
  for (const auto& c : cases) {
    const auto result = normalize_optional_text(c.input, 160, "work context");
    if (c.fails) {
      // Reading the input directly needs a value, which every failing row has.
      ASSERT_FALSE(result) << *c.input;
      EXPECT_EQ(result.error(), "Keep the work context under 160 characters.");
    } else {
      ASSERT_TRUE(result) << c.input.value_or("<absent>");
      EXPECT_EQ(*result, c.normalised);
    }
  }
  EXPECT_EQ(normalize_optional_text(repeat("n", 1001), 1000, "worker note").error(),
            "Keep the worker note under 1000 characters.");
}

}  // namespace
}  // namespace tindlemarsh::model
