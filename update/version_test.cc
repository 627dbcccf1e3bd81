/*
 * Checks the parser and the ordering of versions against fixed examples. The ordering cases are
 * parsed and compared in both directions; the other tests look at the parsed parts and at texts
 * the parser must refuse.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace tindlemarsh::update {
namespace {

struct Ordering {
  const char* left;
  const char* right;
  // The sign expected for left against right; the swapped comparison must give its negative.
  int expected;
};

class VersionOrderTest : public ::testing::TestWithParam<Ordering> {};

TEST_P(VersionOrderTest, OrdersBySemanticVersionPrecedence) {
  const auto& [left, right, expected] = GetParam();
  const auto a = parse_semantic_version(left);
  const auto b = parse_semantic_version(right);
  // Stops here if either text is refused, since the lines below dereference both.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare_versions(*a, *b), expected);
  // Catches a comparison that is right in one direction only; for equal versions both must give 0.
  EXPECT_EQ(compare_versions(*b, *a), -expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrderTest,
    ::testing::Values(
        Ordering{"0.1.2", "0.1.2", 0}, Ordering{"0.1.2", "0.1.3", -1},
        Ordering{"1.10.0", "1.9.9", 1}, Ordering{"2.0.0", "1.99.99", 1},
        Ordering{"0.2.0", "0.1.99", 1},
        // A pre-release comes before its release, and the chain of the standard.
        Ordering{"1.0.0-alpha", "1.0.0", -1}, Ordering{"1.0.0-alpha", "1.0.0-alpha.1", -1},
        Ordering{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        Ordering{"1.0.0-alpha.beta", "1.0.0-beta", -1}, Ordering{"1.0.0-beta", "1.0.0-beta.2", -1},
        Ordering{"1.0.0-beta.2", "1.0.0-beta.11", -1}, Ordering{"1.0.0-beta.11", "1.0.0-rc.1", -1},
        Ordering{"1.0.0-rc.1", "1.0.0", -1},
        // Build metadata takes no part in the order.
        Ordering{"1.0.0+build.1", "1.0.0+build.2", 0}, Ordering{"1.0.0-rc.1+a", "1.0.0-rc.1", 0},
        Ordering{"18446744073709551615.0.0", "18446744073709551614.9.9", 1}));

TEST(VersionTest, ReadsTheParts) {
  // The pre-release has a dash of its own, so it must be cut at the first dash only, and "build.7"
  // must not appear among its identifiers.
  const auto version = parse_semantic_version("1.22.333-rc.1.x-y+build.7");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 22u);
  EXPECT_EQ(version->patch, 333u);
  EXPECT_EQ(version->prerelease, (std::vector<std::string>{"rc", "1", "x-y"}));
}

TEST(VersionTest, RefusesWhatIsNotASemanticVersion) {
  // The long number is one more than a 64-bit unsigned integer holds, so it must be refused and
  // not wrap to 0. The last text shows that a trailing line break is not trimmed.
  for (const char* text : {"",           "1",         "1.2",
                           "1.2.3.4",    "v1.2.3",    "01.2.3",
                           "1.02.3",     "1.2.03",    "1..3",
                           "1.2.",       "1.2.3-",    "1.2.3-01",
                           "1.2.3-a..b", "1.2.3-a_b", "1.2.3+",
                           "1.2.3+a..b", "1.2.x",     "-1.2.3",
                           " 1.2.3",     "1.2.3 ",    "18446744073709551616.0.0",
                           "1.2.3\n"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tindlemarsh::update
