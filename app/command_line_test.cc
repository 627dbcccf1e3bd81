/*
 * Checks the decision about the arguments as a value: exit status, standard output and standard
 * error. The wrapper that prints is not exercised here.
 */
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/app_version.h"

namespace tindlemarsh::app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Lets a test write its arguments in braces. The span over the vector lasts for this call alone,
// which is enough because the answer owns its strings.
std::optional<CommandLineAnswer> answer(std::vector<std::string_view> arguments) {
  return answer_command_line(arguments);
}

TEST(CommandLineTest, NoArgumentsOpenTheWindow) { EXPECT_FALSE(answer({})); }

TEST(CommandLineTest, VersionPrintsProductAndVersionAlone) {
  const auto version = answer({"--version"});
  // An assertion rather than an expectation, since the lines below dereference the optional.
  ASSERT_TRUE(version);
  EXPECT_EQ(version->exit_code, 0);
  EXPECT_EQ(version->out, "Tindlemarsh Desktop " + std::string(platform::app_version()) + "\n");
  EXPECT_EQ(version->err, "");
}

TEST(CommandLineTest, HelpPrintsTheUsageOnStandardOutput) {
  for (std::string_view option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const auto help = answer({option});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->exit_code, 0);
    EXPECT_THAT(help->out, StartsWith("Usage: tindlemarsh-desktop [--version | --help]\n"));
    EXPECT_EQ(help->err, "");
  }
}

TEST(CommandLineTest, AnythingElseIsRefusedWithTheUsageAndStatusTwo) {
  struct Case {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* reason;
  };
  // The first argument decides the reason: "today" is refused although "--version" follows it, and
  // "--help" is the one named when both options are given.
  const Case cases[] = {
      {"unknown option", {"--verbose"}, "tindlemarsh-desktop: unknown option '--verbose'\n"},
      {"option with a value", {"--version=2"}, "unknown option '--version=2'"},
      {"version with more", {"--version", "extra"}, "--version takes no other arguments"},
      {"help with version", {"--help", "--version"}, "--help takes no other arguments"},
      {"an option after a plain word", {"today", "--version"}, "unexpected argument 'today'"},
      {"a lone dash", {"-"}, "unknown option '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = answer(c.arguments);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exit_code, 2);
    EXPECT_EQ(refused->out, "");
    // A substring is enough because the program name comes before the reason and the usage after
    // it; the first row also pins that prefix and the line end.
    EXPECT_THAT(refused->err, HasSubstr(c.reason));
    EXPECT_THAT(refused->err, HasSubstr("Usage: tindlemarsh-desktop"));
  }
}

}  // namespace
}  // namespace tindlemarsh::app
