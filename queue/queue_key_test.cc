/*
 * Tests how the queue key is created, read and refused, with an in-memory credential store in
 * place of the system's. The cases follow load_or_create_queue_key through its exits: a key
 * already stored, a first start under the lock, store failures, and another writer that gets in
 * between. The write count of the store shows whether a key was created, which the returned key
 * alone cannot tell.
 */
#include "queue/queue_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <optional>

#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "platform/user_lock.h"
#include "support/base64.h"

namespace tindlemarsh::queue {
namespace {

using platform::kCredentialService;
using support::encode_base64;

// For 31, 32 and 33 bytes the result is 44 characters long each time, with two, one and no padding
// signs, so a key of the wrong size cannot be recognized by its text length.
std::string base64_of(std::size_t size, std::uint8_t fill) {
  return encode_base64(std::vector<std::uint8_t>(size, fill));
}

// Every test gets its own data folder, and loads within a test share it, as copies of the program
// on one machine would.
class QueueKeyTest : public ::testing::Test {
 protected:
  QueueResult<platform::SecureBytes> load(platform::CredentialStore& store) {
    return load_or_create_queue_key(store, data_folder_.path());
  }

  platform::testing::TemporaryFolder data_folder_;
};

TEST_F(QueueKeyTest, CreatesAKeyOnFirstUseAndReadsTheSameOneLater) {
  platform::MemoryCredentialStore store;
  const auto first = load(store).value();
  const auto stored = store.peek(kCredentialService, kQueueKeyEntry);
  ASSERT_TRUE(stored);
  // 32 bytes are ten groups of three, giving 40 characters, and two bytes left over, giving three
  // more and one padding sign.
  EXPECT_EQ(stored->size(), 44u);
  EXPECT_EQ(stored->back(), '=');

  const auto second = load(store).value();
  EXPECT_EQ(std::vector<std::uint8_t>(first.span().begin(), first.span().end()),
            std::vector<std::uint8_t>(second.span().begin(), second.span().end()));
  // Counts the write of the first load; the second must only have read.
  EXPECT_EQ(store.write_count, 1);
}

TEST_F(QueueKeyTest, AnInvalidStoredKeyFailsAndIsNeverReplaced) {
  // Each text is present in the store but is not strict base64 of 32 bytes. In the case ending in
  // "B=", the last letter stands for 000001, and its two lowest bits belong to no byte, so strict
  // decoding requires them to be zero.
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
    const auto key = load(store);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().display_text(), "The local queue key has an invalid format.") << text;
    // Replacing the entry would lose the key that events may already be sealed with, so the text
    // must still be there unchanged.
    EXPECT_EQ(store.peek(kCredentialService, kQueueKeyEntry), text);
    EXPECT_EQ(store.write_count, 0);
  }
}

TEST_F(QueueKeyTest, CredentialStoreFailuresCarryTheStoreText) {
  {
    platform::MemoryCredentialStore store;
    store.read_failure = "The keyring is locked";
    EXPECT_EQ(load(store).error().display_text(),
              "The OS credential vault could not provide the queue key: The keyring is locked");
  }
  {
    platform::MemoryCredentialStore store;
    // The first read succeeds and finds nothing, so this failure comes from storing the new key;
    // it is reported with the same opening words as a failed read.
    store.write_failure = "No such collection";
    EXPECT_EQ(load(store).error().display_text(),
              "The OS credential vault could not provide the queue key: No such collection");
  }
}

// Sets or clears XDG_RUNTIME_DIR for the test's lifetime.
class RuntimeFolderSetting {
 public:
  RuntimeFolderSetting() {
    // Copied into a string, because a later setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
  }
  ~RuntimeFolderSetting() {
    // A variable that was not set before is removed again instead of being left empty.
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  // Changes the environment of the whole process, so it is called before the loading thread
  // starts, not while that thread may be reading it.
  void use(bool present) {
    if (present) {
      ::setenv("XDG_RUNTIME_DIR", folder_.path().string().c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  platform::testing::TemporaryFolder folder_;
  std::optional<std::string> previous_;
};

// The test holds the lock itself to play the other copy, and runs the real load on a second
// thread. The cases vary the runtime folder because both copies must meet at the same lock whether
// or not each of them has one.
TEST_F(QueueKeyTest, TwoFirstStartsAtOnceAgreeOnOneKey) {
  struct Case {
    const char* name;
    bool other_has_runtime_folder;
    bool this_has_runtime_folder;
  };
  // Started from ssh, cron or a session manager, a copy may have no runtime folder.
  const Case cases[] = {
      {"both in a desktop session", true, true},
      {"neither in a desktop session", false, false},
      {"only the other in a desktop session", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFolderSetting runtime;
    platform::MemoryCredentialStore store;
    // Another copy of the program, in the middle of its own first start.
    runtime.use(c.other_has_runtime_folder);
    std::optional<platform::UserLock> other_copy;
    other_copy.emplace(platform::UserLock::acquire("queue-key", data_folder_.path()).value());

    runtime.use(c.this_has_runtime_folder);
    // Needs its own thread, as the load blocks until the lock is released.
    auto this_copy = std::async(std::launch::async, [&] { return load(store); });
    // Time enough to find no key and make one, had it not waited.
    EXPECT_EQ(this_copy.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const std::string theirs = base64_of(32, 7);
    // Written while the lock is still held: if it were released first, the waiting copy could look
    // again, find no entry and create its own key.
    ASSERT_TRUE(store.write(kCredentialService, kQueueKeyEntry, theirs));
    other_copy.reset();

    const auto key = this_copy.get();
    ASSERT_TRUE(key) << key.error().display_text();
    EXPECT_EQ(encode_base64(key->span()), theirs);
    EXPECT_EQ(store.peek(kCredentialService, kQueueKeyEntry), theirs);
    // The one write is the test's own, so the waiting copy stored nothing.
    EXPECT_EQ(store.write_count, 1);
  }
}

// Lets another writer change the entry right after each write, as a copy of the program that
// takes no lock (an older build) would at the same moment.
class OvertakenCredentialStore final : public platform::CredentialStore {
 public:
  // Without a later value, the entry is removed after each write.
  explicit OvertakenCredentialStore(std::optional<std::string> later_value)
      : later_value_(std::move(later_value)) {}

  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override {
    return inner_.read(service, entry);
  }
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override {
    // The caller sees this result as a plain success although the entry has changed since, so only
    // reading it back can reveal the other writer.
    auto written = inner_.write(service, entry, secret);
    if (later_value_) {
      inner_.put(service, entry, *later_value_);
    } else {
      (void)inner_.remove(service, entry);
    }
    return written;
  }
  tl::expected<void, std::string> remove(std::string_view service,
                                         std::string_view entry) override {
    return inner_.remove(service, entry);
  }

 private:
  platform::MemoryCredentialStore inner_;
  std::optional<std::string> later_value_;
};

TEST_F(QueueKeyTest, ANewKeyIsUsedOnlyAsTheStoreHoldsIt) {
  const std::string theirs = base64_of(32, 9);
  OvertakenCredentialStore overwritten(theirs);
  // The store is empty at first, so the load writes a random key of its own; it must still return
  // the value that replaced it.
  const auto key = load(overwritten);
  ASSERT_TRUE(key) << key.error().display_text();
  EXPECT_EQ(encode_base64(key->span()), theirs);

  // Here the write succeeds but the entry is gone when read back, which must be an error: events
  // sealed with the unsaved key could not be opened after a restart.
  OvertakenCredentialStore removed(std::nullopt);
  EXPECT_EQ(load(removed).error().display_text(),
            "The OS credential vault could not provide the queue key: The new key could not be "
            "read back.");
}

TEST_F(QueueKeyTest, AFirstStartWhoseLockCannotBeTakenStoresNoKey) {
  std::error_code linked;
  // Puts a link to a name that does not exist where the lock file belongs, so that taking the lock
  // fails.
  std::filesystem::create_symlink(data_folder_.path() / "elsewhere",
                                  data_folder_.path() / "queue-key.lock", linked);
  // Windows gives links to administrators only (Wine not at all).
  if (linked) GTEST_SKIP() << "no symbolic link here: " << linked.message();
  platform::MemoryCredentialStore store;
  const auto key = load(store);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().display_text(),
            "The local queue directory could not be prepared: Too many levels of symbolic links");
  // A failed lock ends the load before create_key is reached; going on without it could overwrite
  // the key of another copy.
  EXPECT_EQ(store.write_count, 0);
}

}  // namespace
}  // namespace tindlemarsh::queue
