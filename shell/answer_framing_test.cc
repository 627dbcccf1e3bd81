#include "shell/answer_framing.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/page_text_test_support.h"

namespace tindlemarsh::shell {
namespace {

using nlohmann::json;
using testing::applied;
using testing::in_pieces;
using testing::page_text;

// A reply as the page reads it: the header line and the text after it.
struct Reply {
  json header;
  std::string rest;
};
Reply split(const std::string& reply) {
  const auto end = reply.find('\n');
  EXPECT_NE(end, std::string::npos) << reply.substr(0, 80);
  return {json::parse(reply.substr(0, end)), reply.substr(end + 1)};
}

// The newest event comes first, so two answers differ only near the start and share everything
// behind it. With 4000 entries of 16 to 19 bytes, quotes and comma included, the text is about
// 75,000 bytes, past the 65,536 of kBaseFrom.
std::string large_answer(std::string_view newest, std::size_t entries = 4000) {
  json events = json::array({newest});
  for (std::size_t i = 0; i < entries; ++i)
    events.push_back(
        "Nacht\xC3\xBC"
        "bung " +
        std::to_string(i));
  return json{{"events", events}, {"mode", "working"}}.dump();
}

TEST(AnswerFramingTest, SmallAnswersAndRefusalsGoAsTheyAre) {
  AnswerFraming framing;
  EXPECT_EQ(framing.frame({true, R"({"a":1})"}, std::nullopt), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(framing.frame({false, "Say \"no\"."}, 7), R"({"ok":false,"error":"Say \"no\"."})");
}

TEST(AnswerFramingTest, ALargeAnswerGoesWholeThenAsItsChangeToWhatThePageHolds) {
  AnswerFraming framing;
  const std::string first = large_answer("Dock 4");
  ASSERT_GE(first.size(), AnswerFraming::kBaseFrom);

  const Reply whole = split(framing.frame({true, first}, std::nullopt));
  EXPECT_EQ(whole.header, json::parse(R"({"ok":true,"id":1,"units":)" +
                                      std::to_string(page_text(first).size()) + "}"));
  EXPECT_EQ(whole.rest, first);

  const std::string second = large_answer("Caf\xC3\xA9 \xF0\x9F\x98\x80");
  const Reply change = split(framing.frame({true, second}, 1));
  EXPECT_EQ(change.header["id"], 2);
  EXPECT_EQ(change.header["base"], 1);
  // Only the few characters of the newest event differ, so a change this short proves the shared
  // events were left out.
  EXPECT_LT(change.rest.size(), 64u);
  const std::u16string rebuilt =
      applied(page_text(first), change.header["head"], change.rest, change.header["tailFrom"]);
  EXPECT_EQ(rebuilt, page_text(second));
  // Lengths and offsets count UTF-16 units, not bytes: the emoji takes four bytes in UTF-8 but two
  // units here.
  EXPECT_EQ(change.header["units"], rebuilt.size());

  // A page that names an answer no longer base (or none) gets the whole text, here from
  // pieces cut inside a character.
  const std::size_t inside = second.find("\xC3\xBC") + 1;
  // The page still names 1, but the reply before made 2 the base, so no change can be built on it.
  const Reply again = split(framing.frame({true, in_pieces(second, {inside})}, 1));
  EXPECT_EQ(again.header.contains("base"), false);
  EXPECT_EQ(again.header["id"], 3);
  EXPECT_EQ(again.header["units"], page_text(second).size());
  EXPECT_EQ(again.rest, second);
}

TEST(AnswerFramingTest, TextThePageWouldNotReadTheSameWayIsNeitherHeldNorChanged) {
  AnswerFraming framing;
  std::string broken = large_answer("Dock 4");
  // The byte C0 never occurs in valid UTF-8, so this answer goes out in the small form despite its
  // size.
  broken.replace(broken.find("Dock 4"), 6, "Dock \xC0");
  EXPECT_EQ(framing.frame({true, broken}, std::nullopt), R"({"ok":true,"value":)" + broken + "}");

  const std::string good = large_answer("Dock 4");
  // Still id 1: the broken answer before it used up no number.
  ASSERT_EQ(split(framing.frame({true, good}, std::nullopt)).header["id"], 1);
  std::string broken_middle = good;
  broken_middle.replace(broken_middle.find("Dock 4"), 6, "Dock \xC0");
  // Naming the current base does not help: the broken text goes out whole and without an id.
  EXPECT_EQ(framing.frame({true, broken_middle}, 1),
            R"({"ok":true,"value":)" + broken_middle + "}");
}

// An answer {"items":[…],"mode":"working"} whose list holds `count` items, each an object whose
// texts hold what could end an item early: commas, brackets, escaped quotes, text beyond ASCII.
support::PiecedText listed_answer(std::size_t count) {
  json items = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back({{"n", i},
                     {"note", "a, \"b\"} ], {[ Nacht\xC3\xBC" + std::to_string(i)},
                     {"more", std::string(40, '.')}});
  }
  std::string inside = items.dump();
  inside = inside.substr(1, inside.size() - 2);
  support::PiecedText answer(R"({"items":[)");
  auto owner = std::make_shared<const std::string>(std::move(inside));
  answer.append_list("items", {owner, *owner});
  answer.append(R"(],"mode":"working"})");
  return answer;
}

TEST(AnswerFramingTest, AWholeAnswerWithALongListSaysWhereItsFirstItemsEnd) {
  AnswerFraming framing;
  const support::PiecedText answer = listed_answer(AnswerFraming::kEarlyItems + 5);
  const std::string text = answer.joined();
  ASSERT_GE(text.size(), AnswerFraming::kBaseFrom);
  const Reply whole = split(framing.frame({true, answer}, std::nullopt));
  ASSERT_TRUE(whole.rest == text);
  ASSERT_TRUE(whole.header.contains("early"));
  EXPECT_EQ(whole.header["closing"], R"(],"mode":"working"})");

  // What the page reads first: units [0, early) of the text, then the closing text.
  const std::u16string first_units = page_text(text).substr(0, whole.header["early"]);
  gchar* first_text =
      g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(first_units.data()),
                      static_cast<glong>(first_units.size()), nullptr, nullptr, nullptr);
  ASSERT_NE(first_text, nullptr);
  const json first = json::parse(first_text + whole.header["closing"].get<std::string>());
  g_free(first_text);
  const json all = json::parse(text);
  ASSERT_EQ(first["items"].size(), AnswerFraming::kEarlyItems);
  for (std::size_t i = 0; i < AnswerFraming::kEarlyItems; ++i) {
    ASSERT_EQ(first["items"][i], all["items"][i]) << i;
  }
  EXPECT_EQ(first["mode"], "working");
}

// {"mode":"working","items":[…]} with the items of listed_answer(count), and the same list with
// `added` items written in front of its held ones in the same buffer, as the queue writes a new
// event, in `grown_mode`.
std::pair<support::PiecedText, support::PiecedText> held_and_grown(
    std::size_t count, std::size_t added, std::string_view grown_mode = "idle") {
  const support::PiecedText listed = listed_answer(count);
  const std::string_view items = listed.pieces()[listed.list()->piece].text;
  std::string front;
  for (std::size_t i = 0; i < added; ++i) {
    front += json{{"n", "new \xE2\x82\xAC " + std::to_string(i)}}.dump() + ",";
  }
  auto owner = std::make_shared<const std::string>(front + std::string(items));
  const auto answer = [&](std::string_view inside, std::string_view mode) {
    support::PiecedText text(R"({"mode":")" + std::string(mode) + R"(","items":[)");
    text.append_list("items", {owner, inside});
    text.append("]}");
    return text;
  };
  return {answer(std::string_view(*owner).substr(front.size()), "working"),
          answer(*owner, grown_mode)};
}

TEST(AnswerFramingTest, NoEarlyPartForAShortListOrAChange) {
  AnswerFraming framing;
  const Reply short_list =
      split(framing.frame({true, listed_answer(AnswerFraming::kEarlyItems)}, std::nullopt));
  EXPECT_FALSE(short_list.header.contains("early"));

  const auto [held, grown] = held_and_grown(AnswerFraming::kEarlyItems + 5, 1);
  ASSERT_TRUE(split(framing.frame({true, held}, std::nullopt)).header.contains("early"));
  const Reply change = split(framing.frame({true, grown}, 2));
  EXPECT_EQ(change.header["base"], 2);
  EXPECT_FALSE(change.header.contains("early"));
}

// The page keeps a held answer's list as its items, not as text (ui/src/channel/page-channel.ts).
TEST(AnswerFramingTest, AChangeNeverAsksThePageForTheTextOfTheListItHolds) {
  AnswerFraming framing;
  // Nothing changed before the list, and the new items begin as the held first one does: only
  // where the held list begins stops the change's head.
  const auto [held, grown] = held_and_grown(800, 2, "working");
  const std::string held_text = held.joined();
  ASSERT_GE(held_text.size(), AnswerFraming::kBaseFrom);
  const std::u16string held_units = page_text(held_text);
  const Reply whole = split(framing.frame({true, held}, std::nullopt));
  EXPECT_EQ(whole.header["listFrom"], page_text(R"({"mode":"working","items":[)").size());
  EXPECT_EQ(whole.header["listTo"], held_units.size() - 2);
  EXPECT_FALSE(whole.header.contains("listNewTo"));

  // The change's head ends before the held list, and its tail holds all of it.
  const Reply change = split(framing.frame({true, grown}, 1));
  ASSERT_EQ(change.header["base"], 1);
  EXPECT_LE(change.header["head"], whole.header["listFrom"]);
  EXPECT_LE(change.header["tailFrom"], whole.header["listFrom"]);
  const std::u16string grown_units = page_text(grown.joined());
  EXPECT_EQ(applied(held_units, change.header["head"], change.rest, change.header["tailFrom"]),
            grown_units);
  EXPECT_EQ(change.header["listFrom"], whole.header["listFrom"]);
  EXPECT_EQ(change.header["listTo"], grown_units.size() - 2);
  // The held items follow the new ones, after a comma.
  const std::size_t new_to = change.header["listNewTo"];
  const std::size_t held_from = whole.header["listFrom"];
  const std::size_t held_to = whole.header["listTo"];
  EXPECT_EQ(grown_units.substr(new_to, change.header["listTo"].get<std::size_t>() - new_to),
            u"," + held_units.substr(held_from, held_to - held_from));

  // A list written anew (no longer ending with the held one) goes whole.
  const Reply rewritten = split(framing.frame({true, listed_answer(801)}, 2));
  EXPECT_FALSE(rewritten.header.contains("base"));
  EXPECT_EQ(rewritten.rest, listed_answer(801).joined());
}

}  // namespace
}  // namespace tindlemarsh::shell
