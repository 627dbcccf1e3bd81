/*
 * Checks the UTF-16 lengths and the changes computed between two texts by playing the page's part:
 * each change is applied to the base as the page holds it, and the result must equal the next
 * text. Tables of named cases drive most of it, each pair being compared whole and then again in
 * pieces. A separate test has both texts point into one buffer.
 */
#include "shell/text_change.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/page_text_test_support.h"

namespace tindlemarsh::shell {
namespace {

using testing::applied;
using testing::in_pieces;
using testing::page_text;

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct LengthCase {
  const char* name;
  std::string text;
  std::optional<std::size_t> units;
};
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class Utf16LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Utf16LengthTest, CountsWhatThePageHoldsAndRefusesWhatItWouldNotRead) {
  EXPECT_EQ(utf16_length(GetParam().text), GetParam().units);
}

// An empty text counts 0 units, which is not the refusal that nullopt stands for. In three_byte,
// five bytes make 3 units, and the space there also ends the hex escape, which would otherwise
// take in the 5. In cut_short the valid first letter does not save the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16LengthTest,
    ::testing::Values(LengthCase{"empty", "", 0}, LengthCase{"ascii", "Dock 4", 6},
                      LengthCase{"two_byte", "caf\xC3\xA9", 4},
                      LengthCase{"three_byte", "\xE2\x82\xAC 5", 3},
                      LengthCase{"astral_is_two_units", "\xF0\x9F\x98\x80!", 3},
                      LengthCase{"overlong", "\xC0\xAF", std::nullopt},
                      LengthCase{"surrogate", "\xED\xA0\x80", std::nullopt},
                      LengthCase{"past_last_code_point", "\xF4\x90\x80\x80", std::nullopt},
                      LengthCase{"cut_short", "a\xE2\x82", std::nullopt},
                      LengthCase{"lone_continuation", "\x80", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  std::string base;
  std::string next;
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class TextChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TextChangeTest, ThePageRebuildsTheNextTextFromTheHeldOne) {
  const auto& [name, base, next] = GetParam();
  // value() throws on a refused text, so each base in the table must be valid UTF-8.
  const std::size_t base_units = utf16_length(base).value();
  const TextChange change = text_change(base, base_units, next);
  EXPECT_EQ(applied(page_text(base), change.head_units, change.middle, change.tail_from_units),
            page_text(next));
  // Head and tail must not claim the same bytes. For "aaa" to "aaaa" the head takes all 3, which
  // leaves the tail a limit of 0: both cuts are 3 and the middle is "a".
  EXPECT_LE(change.head_units, change.tail_from_units);

  // However the texts come cut into pieces (inside characters too), the change is the same.
  for (std::size_t cut = 1; cut < std::max(base.size(), next.size()); cut += 3) {
    // The two texts are cut at different places, so piece ends seldom line up. At cut 4 the base
    // splits at 2 and 4, the next text at 4 and 5.
    const TextChange cut_change =
        text_change(in_pieces(base, {cut / 2, cut}), base_units, in_pieces(next, {cut, cut + 1}));
    EXPECT_EQ(cut_change.head_units, change.head_units) << "cut at " << cut;
    EXPECT_EQ(cut_change.tail_from_units, change.tail_from_units) << "cut at " << cut;
    EXPECT_EQ(cut_change.middle, change.middle) << "cut at " << cut;
  }
}

// Like the queue's event list: newer text written in front of the older in one buffer, which
// both answers share.
TEST(TextChangeSharedTest, SharedBytesAgreeUnreadAndTheChangeIsWhatWasWrittenInFront) {
  auto buffer = std::make_shared<std::string>(std::string(16, ' ') + "{\"b\":\"\xC3\xA9\"}");
  const std::string_view all(*buffer);
  const std::size_t old_begin = 16;
  const std::string newest = R"({"c":3},)";
  // Eight bytes replace eight, at 8 to 15: the buffer must not grow, because `all` points into it.
  buffer->replace(old_begin - newest.size(), newest.size(), newest);

  support::PiecedText base(R"({"mode":"idle","events":[)");
  base.append(support::TextPiece{buffer, all.substr(old_begin)});
  base.append("]}");
  support::PiecedText next(R"({"mode":"working","events":[)");
  // This piece starts 8 bytes before the base's, so the shared bytes line up only when compared
  // from the end.
  next.append(support::TextPiece{buffer, all.substr(old_begin - newest.size())});
  next.append("]}");

  const std::string held_text = base.joined();
  const TextChange change = text_change(base, utf16_length(held_text).value(), next);
  EXPECT_EQ(applied(page_text(held_text), change.head_units, change.middle, change.tail_from_units),
            page_text(next.joined()));
  // The heads agree for 9 bytes, up to "idle" against "working". The tails agree for 12, the
  // closing "]}" and the 10 shared bytes, so units 9 to 25 of the base are replaced.
  EXPECT_EQ(change.middle, R"(working","events":[{"c":3},)");
}

// In same_lead_byte four bytes agree, the head steps back to 3 and the base resumes at unit 4. In
// long_change_in_the_middle two blocks of 4096 and 812 single bytes agree, and the head steps back
// from 9004 to 9003.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TextChangeTest,
    ::testing::Values(
        ChangeCase{"same", R"({"events":[1,2]})", R"({"events":[1,2]})"},
        ChangeCase{"new_first_event", R"({"mode":"idle","events":[{"a":1}]})",
                   R"({"mode":"working","events":[{"b":2},{"a":1}]})"},
        ChangeCase{"removed", "abcdef", "abef"}, ChangeCase{"overlapping_repeats", "aaa", "aaaa"},
        ChangeCase{"from_empty", "", "x\xC3\xA9"}, ChangeCase{"to_empty", "x\xC3\xA9", ""},
        // The bytes agree into the middle of a character: the cut goes before it.
        ChangeCase{"same_lead_byte", "caf\xC3\xA9 ok", "caf\xC3\xA8 ok"},
        ChangeCase{"same_first_three_of_four", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80",
                   "\xF0\x9F\x98\x81 \xF0\x9F\x98\x80"},
        // The bytes agree from the middle of a character on: the cut goes after it.
        ChangeCase{"same_last_byte", "x\xC3\xA9Z", "x\xC2\xA9Z"},
        ChangeCase{"astral_before_and_after", "\xF0\x9F\x98\x80[1]\xE2\x82\xAC",
                   "\xF0\x9F\x98\x80[2,1]\xE2\x82\xAC"},
        // Longer than the blocks the texts are compared in.
        ChangeCase{"long_change_in_the_middle",
                   std::string(9000, 'a') + "caf\xC3\xA9" + std::string(9000, 'b'),
                   std::string(9000, 'a') + "caf\xC3\xA8" + std::string(9000, 'b')},
        ChangeCase{"long_new_head", std::string(20000, 'x'), "[new]," + std::string(20000, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tindlemarsh::shell
