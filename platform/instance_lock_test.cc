/*
 * Tests that a second holder is refused, which mode bits files and folders end up with, and what
 * happens when a link sits where a lock file belongs. Each test chooses the runtime folder through
 * XDG_RUNTIME_DIR before it acquires, and the destructor of RuntimeFolderSetting restores the
 * process-wide variable. Failures are told apart by the error's kind.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

namespace fs = std::filesystem;

// The session's runtime folder as XDG_RUNTIME_DIR for one test (absent when null); the old
// value comes back afterwards.
class RuntimeFolderSetting {
 public:
  explicit RuntimeFolderSetting(const char* value) {
    // The text is copied, since the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value != nullptr) {
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~RuntimeFolderSetting() {
    // A variable that was absent becomes absent again, not an empty string.
    if (old_) {
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Uses lstat, so a link is reported as itself, and keeps only the mode bits without the file type.
unsigned mode_of(const fs::path& path) {
  struct stat found {};
  EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
  return found.st_mode & 07777;
}

TEST(InstanceLockTest, ASecondCopyIsRefusedUntilTheFirstEnds) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder data;
  RuntimeFolderSetting setting(runtime.path().c_str());

  // InstanceLock cannot be move-assigned, so the result is built inside an optional with emplace,
  // and reset() can then end the lock in mid-test.
  std::optional<tl::expected<InstanceLock, InstanceLockError>> first;
  first.emplace(InstanceLock::acquire(data.path()));
  ASSERT_TRUE(first->has_value()) << first->error().display_text();

  // A lock is held by its open file, so a second opening refuses even in the same process.
  const auto second = InstanceLock::acquire(data.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), InstanceLockError::Kind::AlreadyRunning);
  EXPECT_EQ(second.error().display_text(), "Tindlemarsh Desktop is already running.");

  first.reset();
  EXPECT_TRUE(InstanceLock::acquire(data.path()).has_value());
}

TEST(InstanceLockTest, TheFileIsPrivateInTheRuntimeFolderElseInTheDataFolder) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder scratch;
  // With no umask to hide a mode that is too wide, 0600 and 0700 below must come from the code
  // itself.
  const mode_t old_umask = ::umask(0);
  struct Case {
    const char* name;
    std::optional<std::string> runtime_setting;
    bool in_runtime_folder;
  };
  const Case cases[] = {
      {"runtime folder", runtime.path().string(), true},
      {"no runtime folder", std::nullopt, false},
      {"a runtime folder that is not there", (scratch.path() / "gone").string(), false},
      {"a relative runtime folder", std::string("run/user"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFolderSetting setting(c.runtime_setting ? c.runtime_setting->c_str() : nullptr);
    // The case's name gives each case a data folder of its own, so that nothing made by an earlier
    // one is found there.
    const auto data = scratch.path() / c.name / "com.orvanthide.tindlemarsh.desktop";
    const auto expected = (c.in_runtime_folder ? runtime.path() : data) /
                          "com.orvanthide.tindlemarsh.desktop.instance.lock";
    EXPECT_EQ(InstanceLock::file_path(data), expected);

    const auto held = InstanceLock::acquire(data);
    ASSERT_TRUE(held.has_value()) << held.error().display_text();
    EXPECT_EQ(mode_of(expected), 0600u);
    if (c.in_runtime_folder) {
      EXPECT_FALSE(fs::exists(data));
    } else {
      EXPECT_EQ(mode_of(data), 0700u);
    }
    EXPECT_EQ(InstanceLock::acquire(data).error().kind(), InstanceLockError::Kind::AlreadyRunning);
  }
  ::umask(old_umask);
}

TEST(InstanceLockTest, AnExistingFileIsMadePrivate) {
  testing::TemporaryFolder runtime;
  RuntimeFolderSetting setting(runtime.path().c_str());
  const auto path = InstanceLock::file_path("/unused");
  testing::write_file(path, "");
  // Sets 0666 exactly, whatever the umask made of the new file, so that ending at 0600 is a real
  // change.
  fs::permissions(path, fs::perms(0666));

  ASSERT_TRUE(InstanceLock::acquire("/unused").has_value());
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(InstanceLockTest, ALinkInPlaceOfTheFileIsNeverFollowed) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder elsewhere;
  RuntimeFolderSetting setting(runtime.path().c_str());
  const auto path = InstanceLock::file_path("/unused");
  const auto missing = elsewhere.path() / "planted";
  const auto existing = elsewhere.path() / "existing";
  testing::write_file(existing, "kept");
  // The 0644 mode and the content mark the target: tightening or truncating it through the link
  // would show in the checks after the loop.
  fs::permissions(existing, fs::perms(0644));

  for (const auto& target : {missing, existing}) {
    SCOPED_TRACE(target.filename().string());
    // create_symlink fails on a name already in use, so the previous round's link goes first. In
    // the first round there is nothing to remove, which is no error.
    fs::remove(path);
    fs::create_symlink(target, path);
    const auto refused = InstanceLock::acquire("/unused");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), InstanceLockError::Kind::Unavailable);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this message, whatever detail follows.
    EXPECT_EQ(refused.error().display_text().rfind("The program's instance lock could not be "
                                                   "taken: ",
                                                   0),
              0u)
        << refused.error().display_text();
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(mode_of(existing), 0644u);
  EXPECT_EQ(testing::read_file(existing), "kept");
  // Nothing took a lock on the file the link named.
  FileDescriptor file(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(::flock(file.get(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
}  // namespace tindlemarsh::platform
