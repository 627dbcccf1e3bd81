/*
 * Runs the real start-up step against a temporary folder and an in-memory credential store, then
 * looks at what it left on disk and in that store. One group checks a first start, one checks file
 * modes under a common umask, and a parameterised group checks that failures give their exact text
 * and leave the stored key alone. All of them start through the fixture's prepare, which lends out
 * the store and leaves the hosted service unconfigured.
 */
#include "state/preparation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::state {
namespace {

using platform::testing::TemporaryFolder;
using queue::testing::RawDatabase;

// Where the queue key lives, as the credential store shows it.
constexpr std::string_view kService = "com.orvanthide.tindlemarsh.desktop";
constexpr std::string_view kQueueKeyEntry = "local-queue-key-v1";

// Lends the test's store to the program state, so the test can still look at it after a failed
// start-up has dropped that state.
class LentCredentialStore final : public platform::CredentialStore {
 public:
  // Keeps only a reference, so the target must outlive every state built on this store.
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

// The credential store belongs to the fixture, so it outlives each state a test body holds and
// keeps its contents from one prepare call to the next.
class PreparationTest : public ::testing::Test {
 protected:
  tl::expected<std::unique_ptr<DesktopState>, std::string> prepare(
      const std::filesystem::path& directory) {
    PreparationSettings settings;
    settings.data_directory = directory;
    // Overrides the built-in configuration, so the result does not depend on how the program was
    // built.
    settings.service = std::nullopt;
    return prepare_desktop_state(std::make_unique<LentCredentialStore>(credentials_), settings);
  }

  TemporaryFolder scratch_;
  platform::MemoryCredentialStore credentials_;
};

// The path has two missing levels, so this also covers the creation of parent folders. The
// enrollment record must still be absent afterwards, since starting up alone enrolls nobody.
TEST_F(PreparationTest, AFirstStartCreatesFolderKeyAndDatabase) {
  const auto directory = scratch_.path() / "share" / "com.orvanthide.tindlemarsh.desktop";
  auto state = prepare(directory);
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(credentials_.peek(kService, kQueueKeyEntry));
  const auto database = directory / "explicit-worker-events-v1.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(database));
  EXPECT_EQ(RawDatabase(database).single("pragma user_version"), "2");
  EXPECT_FALSE(std::filesystem::exists(directory / "desktop-enrollment-v1.json"));
  EXPECT_FALSE((*state)->enrollment.hosted.is_configured());
}

// Permission bits only: the mask drops the file type, so a regular file's 0100600 becomes 0600. A
// missing path is recorded as a failure and answers 0, because info starts zeroed; gtest's ASSERT
// macros cannot be used in a function that returns a value.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return info.st_mode & 07777;
}

// Every entry of the folder with its mode, e.g. "explicit-worker-events-v1.sqlite3 600".
std::vector<std::string> modes_in(const std::filesystem::path& folder) {
  std::vector<std::string> modes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Four octal digits at most, as in 7777, and the terminating NUL fit with room to spare.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", mode_of(entry.path()));
    modes.push_back(entry.path().filename().string() + " " + mode);
  }
  // The iterator gives entries in no fixed order, so they are sorted to compare with a written
  // list. A space sorts before "-", which puts the database ahead of its "-shm" and "-wal"
  // companions.
  std::sort(modes.begin(), modes.end());
  return modes;
}

// Under the umask most desktops give their programs.
class PrivateFilesTest : public PreparationTest {
 protected:
  // The umask belongs to the whole process, so it is put back for the tests that run afterwards.
  ~PrivateFilesTest() override { ::umask(saved_umask_); }

  // Sets the umask before the test body runs and keeps the previous one. With 022 a file asked for
  // as 0666 comes out as 0644 and a folder asked for as 0777 as 0755, so the owner-only modes
  // expected below cannot come about by default.
  const mode_t saved_umask_ = ::umask(022);
  const std::filesystem::path directory_ = scratch_.path() / "share" / "data";
};

TEST_F(PrivateFilesTest, TheDataFolderAndEverythingCreatedInItAreTheOwnersAlone) {
  // The state has to stay alive until the folder is listed: SQLite removes the "-wal" and "-shm"
  // files when the last connection closes.
  auto state = prepare(directory_);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(mode_of(directory_), 0700u);
  EXPECT_EQ(modes_in(directory_), (std::vector<std::string>{
                                      "explicit-worker-events-v1.sqlite3 600",
                                      "explicit-worker-events-v1.sqlite3-shm 600",
                                      "explicit-worker-events-v1.sqlite3-wal 600",
                                      "queue-key.lock 600",
                                  }));
}

TEST_F(PrivateFilesTest, WiderModesLeftByEarlierRunsAreNarrowedAtStart) {
  // The returned state is dropped at the end of this statement, so the first run is over before
  // the modes are widened.
  ASSERT_TRUE(prepare(directory_));
  // Another connection keeps the write-ahead log and its index in place.
  RawDatabase other(directory_ / "explicit-worker-events-v1.sqlite3");
  // SQLite opens the file only when it is first needed, so a query has to run before this
  // connection holds the log and its index.
  other.execute("select count(*) from queued_events");
  // A start-up does not write this record, so the test puts one there to be narrowed.
  platform::testing::write_file(directory_ / "desktop-enrollment-v1.json", "{}");
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  // The same four names that make_existing_files_private goes through. chmod ignores the umask, so
  // each file really becomes 0644.
  for (const char* name :
       {"explicit-worker-events-v1.sqlite3", "explicit-worker-events-v1.sqlite3-shm",
        "explicit-worker-events-v1.sqlite3-wal", "desktop-enrollment-v1.json"}) {
    ASSERT_EQ(::chmod((directory_ / name).c_str(), 0644), 0) << name;
  }

  auto state = prepare(directory_);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(mode_of(directory_), 0700u);
  EXPECT_EQ(modes_in(directory_), (std::vector<std::string>{
                                      "desktop-enrollment-v1.json 600",
                                      "explicit-worker-events-v1.sqlite3 600",
                                      "explicit-worker-events-v1.sqlite3-shm 600",
                                      "explicit-worker-events-v1.sqlite3-wal 600",
                                      "queue-key.lock 600",
                                  }));
}

// A start-up that fails ends with its text, creates no database and writes no key.
struct PreparationFailure {
  // Also the suffix of the generated test's name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  // Sets the failure up; answers the data folder to start in.
  std::function<std::filesystem::path(const std::filesystem::path& scratch,
                                      platform::MemoryCredentialStore& credentials)>
      arrange;
  // Compared as a whole, so it includes any words that start-up puts before the underlying cause.
  std::string text;
  // The queue key in the store afterwards.
  std::optional<std::string> stored_key;
};
// gtest names each case by its name rather than its bytes.
void PrintTo(const PreparationFailure& item, std::ostream* out) { *out << item.name; }

// Joins the fixture to WithParamInterface rather than TestWithParam, which would bring in a second
// ::testing::Test base.
class PreparationFailureTest : public PreparationTest,
                               public ::testing::WithParamInterface<PreparationFailure> {};

TEST_P(PreparationFailureTest, EndsWithItsTextAndCreatesNothing) {
  const auto& failure = GetParam();
  const auto directory = failure.arrange(scratch_.path(), credentials_);
  auto state = prepare(directory);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), failure.text);
  // For the folder that cannot be created, this path runs through a regular file; exists answers
  // false there instead of throwing.
  EXPECT_FALSE(std::filesystem::exists(directory / "explicit-worker-events-v1.sqlite3"));
  // An empty optional means that no key is stored, so this catches both a new key and a replaced
  // one.
  EXPECT_EQ(credentials_.peek(kService, kQueueKeyEntry), failure.stored_key);
  EXPECT_EQ(credentials_.write_count, 0);
}

// The first two cases get as far as opening the queue, which needs the key; the third ends
// earlier, when the data folder is created.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparationFailureTest,
    ::testing::Values(
        PreparationFailure{
            "ARefusingCredentialStoreEndsBeforeTheDatabaseIsCreated",
            [](const std::filesystem::path& scratch, platform::MemoryCredentialStore& credentials) {
              credentials.read_failure = "The collection is locked";
              return scratch / "data";
            },
            "The OS credential vault could not provide the queue key: The collection is locked",
            std::nullopt},
        PreparationFailure{
            "AnInvalidStoredKeyStopsStartUpAndStays",
            [](const std::filesystem::path& scratch, platform::MemoryCredentialStore& credentials) {
              // A damaged key must be reported and kept, not replaced: a new key could not open
              // what was stored under the old one.
              credentials.put(kService, kQueueKeyEntry, "too-short");
              return scratch / "data";
            },
            "The local queue key has an invalid format.", "too-short"},
        PreparationFailure{
            "AFolderThatCannotBeCreatedFailsWithTheSystemText",
            [](const std::filesystem::path& scratch, platform::MemoryCredentialStore&) {
              // A regular file stands where a parent folder is needed, so creating "occupied/data"
              // fails with the system's "Not a directory".
              const auto file = scratch / "occupied";
              { std::ofstream(file) << "x"; }
              return file / "data";
            },
            "Not a directory", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tindlemarsh::state
