/*
 * Runs one table of byte strings through decode_utf8, setting valid characters of each length
 * beside refusals at the edges of the lead-byte and second-byte ranges.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tindlemarsh::support {
namespace {

TEST(Utf8Test, DecodesValidCharactersAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string text;
    // Empty marks input that must be refused; the length beside it is then not compared.
    std::optional<char32_t> code_point;
    std::size_t length;
  } cases[] = {
      {"ASCII, the rest ignored", "Ab", U'A', 1},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2},
      {"three bytes", "\xE2\x80\xA6", U'\u2026', 3},
      {"four bytes", "\xF0\x9F\x93\xA6", U'\U0001F4E6', 4},
      {"the last code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"empty", "", std::nullopt, 0},
      {"lone continuation", "\x80", std::nullopt, 0},
      {"overlong two bytes", "\xC0\xAF", std::nullopt, 0},
      {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", std::nullopt, 0},
      {"surrogate", "\xED\xA0\x80", std::nullopt, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 0},
      {"cut short", "\xE2\x80", std::nullopt, 0},
      {"a new character where one continues", "\xE2\x41\xA6", std::nullopt, 0},
      {"no such lead byte", "\xFF", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_utf8(c.text);
    // This has to stop the test on a mismatch: if a bad string were accepted, the comparison below
    // would dereference an empty expectation.
    ASSERT_EQ(decoded.has_value(), c.code_point.has_value()) << c.name;
    // Both sides are empty here, so the refusal was the expected result.
    if (!decoded) continue;
    EXPECT_EQ(decoded->code_point, *c.code_point) << c.name;
    EXPECT_EQ(decoded->length, c.length) << c.name;
  }
}

}  // namespace
}  // namespace tindlemarsh::support
