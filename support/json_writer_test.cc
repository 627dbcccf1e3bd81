/*
 * Checks the writer's output by reading it back with nlohmann::json, and compares exact text where
 * spelling or commas matter.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tindlemarsh::support {
namespace {

std::string write_text(std::string_view text) {
  std::string out;
  JsonWriter(out).value(text);
  return out;
}

// The NUL is added as a separate character because a string built from a literal ends at the first
// one. The last check fixes the spelling of the escapes, which a parser would accept in other
// forms too.
TEST(JsonWriterTest, EveryTextReadsBackExactly) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      std::string("controls \x01\x1f\b\f\n\r\t and nul ") + '\0' + " end",
      "caf\u00E9 \u2028 \u3000 \xF0\x9F\x93\xA6 \uFFFF",
  };
  for (const auto& text : texts) {
    const std::string written = write_text(text);
    EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text) << written;
  }
  EXPECT_EQ(write_text("a\"\\\n\x01"), R"("a\"\\\n\u0001")");
}

// The parser refuses invalid UTF-8, so a bad byte passed through would fail the parse. Each bad
// byte gives its own replacement: the three-byte surrogate ED A0 80 gives three.
TEST(JsonWriterTest, InvalidUtf8IsReplacedNotPassedOn) {
  const struct {
    std::string text;
    std::string read_back;
  } cases[] = {
      {"bad \xFF byte", "bad \uFFFD byte"},
      {"cut \xE2\x82", "cut \uFFFD\uFFFD"},
      {"overlong \xC0\xAF", "overlong \uFFFD\uFFFD"},
      {"surrogate \xED\xA0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nlohmann::json::parse(write_text(c.text)).get<std::string>(), c.read_back);
  }
}

TEST(JsonWriterTest, SeparatesMembersAndElements) {
  std::string out;
  JsonWriter json(out);
  json.begin_object()
      .key("a")
      .value(std::int64_t{-9223372036854775807 - 1})
      .key("b")
      .begin_array()
      .end_array()
      .key("c")
      .value(std::vector<std::string>{"x", "y"})
      .key("d")
      .begin_object()
      .key("e")
      .null()
      .end_object()
      .key("f")
      .value(std::optional<std::string>())
      .end_object();
  EXPECT_EQ(out, R"({"a":-9223372036854775808,"b":[],"c":["x","y"],"d":{"e":null},"f":null})");
}

}  // namespace
}  // namespace tindlemarsh::support
