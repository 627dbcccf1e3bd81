#include "queue/queue_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <optional>

#include "platform/base64.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "platform/user_lock.h"

namespace tindlemarsh::queue {
namespace {

using platform::encode_base64;
using platform::kCredentialService;

std::string base64_of(std::size_t size, std::uint8_t fill) {
  return encode_base64(std::vector<std::uint8_t>(size, fill));
}

TEST(QueueKeyTest, CreatesAKeyOnFirstUseAndReadsTheSameOneLater) {
  platform::MemoryCredentialStore store;
  const auto first = load_or_create_queue_key(store).value();
  const auto stored = store.peek(kCredentialService, kQueueKeyEntry);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 44u);
  EXPECT_EQ(stored->back(), '=');

  const auto second = load_or_create_queue_key(store).value();
  EXPECT_EQ(std::vector<std::uint8_t>(first.span().begin(), first.span().end()),
            std::vector<std::uint8_t>(second.span().begin(), second.span().end()));
  EXPECT_EQ(store.write_count, 1);
}

TEST(QueueKeyTest, AnInvalidStoredKeyFailsAndIsNeverReplaced) {
  const std::string invalid[] = {
      "",
      base64_of(32, 1).substr(0, 43),                  // padding left off
      base64_of(31, 1),                                // 31 bytes
      base64_of(33, 1),                                // 33 bytes
      " " + base64_of(32, 1),                          // white space
      base64_of(32, 1) + "\n",                         // trailing newline
      base64_of(32, 1).substr(0, 42) + "B=",           // non-zero trailing bits
      std::string(43, '_') + "=",                      // URL-safe alphabet
      std::string(43, 'A') + "==",                     // padding too long
      "AAAA=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // padding inside
  };
  for (const auto& text : invalid) {
    platform::MemoryCredentialStore store;
    store.put(kCredentialService, kQueueKeyEntry, text);
    const auto key = load_or_create_queue_key(store);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().display_text(), "The local queue key has an invalid format.") << text;
    EXPECT_EQ(store.peek(kCredentialService, kQueueKeyEntry), text);
    EXPECT_EQ(store.write_count, 0);
  }
}

TEST(QueueKeyTest, CredentialStoreFailuresCarryTheStoreText) {
  {
    platform::MemoryCredentialStore store;
    store.read_failure = "The keyring is locked";
    EXPECT_EQ(load_or_create_queue_key(store).error().display_text(),
              "The OS credential vault could not provide the queue key: The keyring is locked");
  }
  {
    platform::MemoryCredentialStore store;
    store.write_failure = "No such collection";
    EXPECT_EQ(load_or_create_queue_key(store).error().display_text(),
              "The OS credential vault could not provide the queue key: No such collection");
  }
}

// A session runtime folder of the test's own, as XDG_RUNTIME_DIR, for the test's lifetime.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  platform::testing::TemporaryFolder folder_;
  std::optional<std::string> previous_;
};

TEST(QueueKeyTest, TwoFirstStartsAtOnceAgreeOnOneKey) {
  RuntimeFolder runtime;
  platform::MemoryCredentialStore store;
  // Another copy of the program, in the middle of its own first start.
  std::optional<platform::UserLock> other_copy;
  other_copy.emplace("queue-key");
  ASSERT_TRUE(other_copy->held());

  auto this_copy = std::async(std::launch::async, [&] { return load_or_create_queue_key(store); });
  // Time enough to find no key and make one, had it not waited.
  EXPECT_EQ(this_copy.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const std::string theirs = base64_of(32, 7);
  ASSERT_TRUE(store.write(kCredentialService, kQueueKeyEntry, theirs));
  other_copy.reset();

  const auto key = this_copy.get();
  ASSERT_TRUE(key) << key.error().display_text();
  EXPECT_EQ(encode_base64(key->span()), theirs);
  EXPECT_EQ(store.peek(kCredentialService, kQueueKeyEntry), theirs);
  EXPECT_EQ(store.write_count, 1);
}

}  // namespace
}  // namespace tindlemarsh::queue
