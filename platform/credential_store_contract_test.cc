/*
 * Defines the behaviour shared by all credential stores, as parameterised tests that run only
 * where a test program instantiates the suite with a factory. Each test makes its own store and
 * removes the entries it wrote when it runs to its end.
 */
#include "platform/credential_store_contract.h"

#include <chrono>
#include <string>

namespace tindlemarsh::platform::testing {
namespace {

// Each run uses its own service name, so entries of other runs never meet.
std::string test_service() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "com.orvanthide.tindlemarsh.desktop.test-" + std::to_string(now);
}

TEST_P(CredentialStoreContract, WritesReadsOverwritesAndRemoves) {
  // GetParam() yields the factory and the second pair of parentheses calls it.
  const auto store = GetParam()();
  const std::string service = test_service();

  auto missing = store->read(service, "entry-a");
  // The read itself must succeed; absence shows only in the empty optional inside.
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store->write(service, "entry-a", "first secret"));
  ASSERT_TRUE(store->write(service, "entry-b", "other entry"));
  // Overwrites entry-a after entry-b was written, so the reads below show both the replacement and
  // that the neighbour is untouched.
  ASSERT_TRUE(store->write(service, "entry-a", "second secret"));
  EXPECT_EQ(store->read(service, "entry-a").value(), "second secret");
  EXPECT_EQ(store->read(service, "entry-b").value(), "other entry");
  // The same entry name under another service must stay separate.
  EXPECT_FALSE(store->read(service + ".other", "entry-a").value().has_value());

  ASSERT_TRUE(store->remove(service, "entry-a"));
  EXPECT_FALSE(store->read(service, "entry-a").value().has_value());
  EXPECT_EQ(store->read(service, "entry-b").value(), "other entry");
  // Removing what is not there is not an error.
  EXPECT_TRUE(store->remove(service, "entry-a"));
  ASSERT_TRUE(store->remove(service, "entry-b"));
}

TEST_P(CredentialStoreContract, KeepsNonAsciiSecretsExactly) {
  const auto store = GetParam()();
  const std::string service = test_service();
  // Multi-byte UTF-8 characters, so a store that converted the text through a narrower encoding
  // would fail.
  const std::string secret = "p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x94\x91 with spaces";
  ASSERT_TRUE(store->write(service, "entry-utf8", secret));
  EXPECT_EQ(store->read(service, "entry-utf8").value(), secret);
  ASSERT_TRUE(store->remove(service, "entry-utf8"));
}

}  // namespace
}  // namespace tindlemarsh::platform::testing
