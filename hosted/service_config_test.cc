/*
 * Checks make_service_config on literal inputs, with no network: a blank in either argument gives
 * no configuration, and accepted values come back with just the address altered.
 */
#include "hosted/service_config.h"

#include <gtest/gtest.h>

namespace tindlemarsh::hosted {
namespace {

TEST(ServiceConfigTest, BlankValuesLeaveTheBuildUnconfigured) {
  const std::string key(46, 'k');
  EXPECT_FALSE(make_service_config("", key));
  EXPECT_FALSE(make_service_config(" \t\n", key));
  EXPECT_FALSE(make_service_config("https://service.example", ""));
  // U+3000 is the ideographic space, which a trim that knows ASCII white space only would leave in
  // place.
  EXPECT_FALSE(make_service_config("https://service.example", "  \u3000"));
  EXPECT_TRUE(make_service_config("https://service.example", key));
}

TEST(ServiceConfigTest, DropsEveryTrailingSlashAndKeepsTheKeyAsWritten) {
  const struct {
    const char* written;
    const char* used;
  } cases[] = {
      {"https://service.example", "https://service.example"},
      {"https://service.example/", "https://service.example"},
      {"https://service.example///", "https://service.example"},
  };
  for (const auto& c : cases) {
    // The key's outer spaces must survive, although the blank check trims it.
    const auto config = make_service_config(c.written, " key_with_space ");
    ASSERT_TRUE(config) << c.written;
    EXPECT_EQ(config->base_url, c.used);
    EXPECT_EQ(config->publishable_key, " key_with_space ");
  }
}

}  // namespace
}  // namespace tindlemarsh::hosted
