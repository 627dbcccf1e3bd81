/*
 * Runs the start-up against a temporary folder and an in-memory credential store, then looks at
 * what it left behind: files, stored key and error text. The failing cases check both the message
 * and that nothing was created or overwritten beyond the point of failure.
 */
#include "app/preparation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "queue/queue_key.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::app {
namespace {

using platform::testing::TemporaryFolder;
using queue::testing::RawDatabase;

// Lends the test's store to the program state, so the test can still look at it after a failed
// start-up has dropped that state.
class LentCredentialStore final : public platform::CredentialStore {
 public:
  // Keeps a reference, so the target must outlive each state built on this store; here the fixture
  // owns it.
  explicit LentCredentialStore(platform::CredentialStore& target) : target_(target) {}
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override {
    return target_.read(service, entry);
  }
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override {
    return target_.write(service, entry, secret);
  }
  tl::expected<void, std::string> remove(std::string_view service,
                                         std::string_view entry) override {
    return target_.remove(service, entry);
  }

 private:
  platform::CredentialStore& target_;
};

class PreparationTest : public ::testing::Test {
 protected:
  // Each call wraps the same credentials_ anew, because the state takes ownership of the store it
  // is given and would otherwise destroy the one the test inspects.
  tl::expected<std::unique_ptr<DesktopState>, std::string> prepare(
      const std::filesystem::path& directory) {
    PreparationSettings settings;
    settings.data_directory = directory;
    // Without a service the hosted client is unconfigured, which the first test checks.
    settings.service = std::nullopt;
    return prepare_desktop_state(std::make_unique<LentCredentialStore>(credentials_), settings);
  }

  TemporaryFolder scratch_;
  platform::MemoryCredentialStore credentials_;
};

TEST_F(PreparationTest, AFirstStartCreatesFolderKeyAndDatabase) {
  // Two levels below the scratch folder, so the start-up has to create the parent as well as the
  // folder itself.
  const auto directory = scratch_.path() / "share" / "com.orvanthide.tindlemarsh.desktop";
  auto state = prepare(directory);
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(credentials_.peek(platform::kCredentialService, queue::kQueueKeyEntry));
  const auto database = directory / "explicit-worker-events-v1.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(database));
  EXPECT_EQ(RawDatabase(database).single("pragma user_version"), "2");
  EXPECT_FALSE(std::filesystem::exists(directory / "desktop-enrollment-v1.json"));
  EXPECT_FALSE((*state)->enrollment.hosted.is_configured());
}

TEST_F(PreparationTest, ARefusingCredentialStoreEndsBeforeTheDatabaseIsCreated) {
  credentials_.read_failure = "The collection is locked";
  const auto directory = scratch_.path() / "data";
  auto state = prepare(directory);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(),
            "The OS credential vault could not provide the queue key: The collection is locked");
  // The file is checked rather than the folder, because the folder is created before the queue
  // asks for its key.
  EXPECT_FALSE(std::filesystem::exists(directory / "explicit-worker-events-v1.sqlite3"));
}

TEST_F(PreparationTest, AnInvalidStoredKeyStopsStartUpAndStays) {
  credentials_.put(platform::kCredentialService, queue::kQueueKeyEntry, "too-short");
  auto state = prepare(scratch_.path() / "data");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "The local queue key has an invalid format.");
  EXPECT_EQ(credentials_.peek(platform::kCredentialService, queue::kQueueKeyEntry), "too-short");
  // The stored key must not be replaced by a fresh one, as a database written under the old key
  // would then no longer match it. The test's own put is not counted as a write.
  EXPECT_EQ(credentials_.write_count, 0);
}

TEST_F(PreparationTest, AFolderThatCannotBeCreatedFailsWithTheSystemText) {
  // A regular file stands where a parent folder is needed, so creating "data" beneath it fails
  // whatever the user's permissions are. The expected text is the POSIX wording for that error.
  const auto file = scratch_.path() / "occupied";
  { std::ofstream(file) << "x"; }
  auto state = prepare(file / "data");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Not a directory");
}

}  // namespace
}  // namespace tindlemarsh::app
