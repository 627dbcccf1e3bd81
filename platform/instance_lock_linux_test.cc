/*
 * Tests InstanceLock on Linux with real lock files in temporary folders. Each test sets or unsets
 * XDG_RUNTIME_DIR before it acquires, because that variable decides whether a session lock takes
 * part. The variable belongs to the whole process, so RuntimeFolderSetting puts the old value back
 * when it goes out of scope. Refusals are judged by the error's kind, and the file system is then
 * inspected for modes, leftovers and followed links.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/test_support.h"

namespace tindlemarsh::platform {
namespace {

namespace fs = std::filesystem;

// XDG_RUNTIME_DIR for one scope (unset when null); the old value comes back afterwards.
class RuntimeFolderSetting {
 public:
  explicit RuntimeFolderSetting(const char* value) {
    // Copied into a string, because the setenv that follows may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    set(value);
  }
  ~RuntimeFolderSetting() { set(old_ ? old_->c_str() : nullptr); }

  // Static, so that a test can change the variable again while one object keeps the value to
  // restore.
  static void set(const char* value) {
    if (value != nullptr) {
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Looks at the path itself, so a link would show its own mode and not its target's. The mask keeps
// the permission, set-id and sticky bits and drops the file type. If lstat fails, the test is
// marked failed and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat found {};
  EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
  return found.st_mode & 07777;
}

TEST(InstanceLockTest, ASecondCopyIsRefusedUntilTheFirstEnds) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder data;
  RuntimeFolderSetting setting(runtime.path().c_str());

  std::optional<InstanceLock> first;
  {
    auto taken = InstanceLock::acquire(data.path());
    ASSERT_TRUE(taken) << taken.error().display_text();
    // Moved out of the result, so that `first` alone owns the lock and reset() below ends it.
    first.emplace(std::move(*taken));
  }
  // A lock is held by its open file, so a second opening refuses even in the same process.
  const auto second = InstanceLock::acquire(data.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), InstanceLockError::Kind::AlreadyRunning);
  EXPECT_EQ(second.error().display_text(), "Tindlemarsh Desktop is already running.");

  first.reset();
  EXPECT_TRUE(InstanceLock::acquire(data.path()));
}

TEST(InstanceLockTest, CopiesMeetInTheSessionAndInTheDataFolder) {
  testing::TemporaryFolder scratch;
  // The runtime paths are kept as strings that outlive `cases`, which stores only pointers into
  // them.
  const auto session = (scratch.path() / "session").string();
  const auto other_session = (scratch.path() / "other-session").string();
  fs::create_directory(session);
  fs::create_directory(other_session);
  // Folders others may write: /tmp-like (1777) and open to all (777).
  const auto shared = (scratch.path() / "shared").string();
  const auto open = (scratch.path() / "open").string();
  fs::create_directory(shared);
  fs::create_directory(open);
  // Set after creation, because the umask cuts the mode of a new folder but not an explicit
  // change.
  fs::permissions(shared, static_cast<fs::perms>(01777));
  fs::permissions(open, fs::perms::all);
  const auto data = scratch.path() / "data" / "com.orvanthide.tindlemarsh.desktop";
  const auto other_data = scratch.path() / "other-data" / "com.orvanthide.tindlemarsh.desktop";
  const auto missing = (scratch.path() / "missing").string();
  // The first copy pairs first_runtime with `data`, the second pairs second_runtime with
  // second_data. A refusal is expected when they share either the data folder or a runtime folder
  // that counts.
  struct Case {
    const char* name;
    const char* first_runtime;  // null: no runtime folder
    const char* second_runtime;
    fs::path second_data;
    bool refused;
  };
  const Case cases[] = {
      {"one session, another data folder", session.c_str(), session.c_str(), other_data, true},
      {"another session, one data folder", session.c_str(), other_session.c_str(), data, true},
      {"beside a session, no runtime folder", session.c_str(), nullptr, data, true},
      {"no runtime folders, one data folder", nullptr, nullptr, data, true},
      {"a runtime folder that is not there", missing.c_str(), "run/user", data, true},
      {"another session, another data folder", session.c_str(), other_session.c_str(), other_data,
       false},
      {"no runtime folders, another data folder", nullptr, nullptr, other_data, false},
      // Where others may write, their lock files cannot be trusted: only the data folder counts.
      {"a shared runtime folder, another data folder", shared.c_str(), shared.c_str(), other_data,
       false},
      {"an open runtime folder, another data folder", open.c_str(), open.c_str(), other_data,
       false},
      {"a shared runtime folder, one data folder", shared.c_str(), shared.c_str(), data, true},
  };
  // Here to remember the original value, which returns even when an ASSERT leaves the test early;
  // each case then sets the variable itself.
  RuntimeFolderSetting restore(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder left by an earlier case would spoil the existence check at the end of the loop.
    fs::remove_all(other_data.parent_path());
    RuntimeFolderSetting::set(c.first_runtime);
    const auto first = InstanceLock::acquire(data);
    ASSERT_TRUE(first) << first.error().display_text();

    RuntimeFolderSetting::set(c.second_runtime);
    const auto second = InstanceLock::acquire(c.second_data);
    EXPECT_EQ(!second, c.refused);
    if (c.refused) {
      EXPECT_EQ(second.error().kind(), InstanceLockError::Kind::AlreadyRunning);
    }
    // Refused in its session, a copy has not made its data folder.
    if (c.refused && c.second_runtime != nullptr && c.second_runtime == session) {
      EXPECT_FALSE(fs::exists(c.second_data));
    }
  }
}

TEST(InstanceLockTest, ItsFilesAndTheFolderItMakesAreTheOwnersAlone) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder scratch;
  RuntimeFolderSetting setting(runtime.path().c_str());
  // With no umask, the modes checked below can come only from what the code asks for. The umask is
  // process-wide, so it is put back before the first ASSERT can end the test.
  const mode_t old_umask = ::umask(0);
  const auto data = scratch.path() / "share" / "com.orvanthide.tindlemarsh.desktop";

  const auto held = InstanceLock::acquire(data);
  ::umask(old_umask);
  ASSERT_TRUE(held) << held.error().display_text();
  EXPECT_EQ(InstanceLock::session_file(),
            runtime.path() / "com.orvanthide.tindlemarsh.desktop.instance.lock");
  EXPECT_EQ(InstanceLock::data_folder_file(data), data / "instance.lock");
  EXPECT_EQ(mode_of(*InstanceLock::session_file()), 0600u);
  EXPECT_EQ(mode_of(InstanceLock::data_folder_file(data)), 0600u);
  EXPECT_EQ(mode_of(data), 0700u);
}

TEST(InstanceLockTest, ADataFolderThatCannotBeMadeFailsWithTheSystemsText) {
  testing::TemporaryFolder scratch;
  RuntimeFolderSetting setting(nullptr);
  // A plain file where a parent folder is needed makes the system answer ENOTDIR, and the error
  // shows that text without a prefix.
  testing::write_file(scratch.path() / "plain-file", "in the way");

  const auto refused = InstanceLock::acquire(scratch.path() / "plain-file" / "data");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), InstanceLockError::Kind::DataFolder);
  EXPECT_EQ(refused.error().display_text(), "Not a directory");
}

TEST(InstanceLockTest, ALinkInPlaceOfALockFileIsNeverFollowed) {
  testing::TemporaryFolder runtime;
  testing::TemporaryFolder data;
  testing::TemporaryFolder elsewhere;
  RuntimeFolderSetting setting(runtime.path().c_str());
  const auto missing = elsewhere.path() / "planted";
  const auto existing = elsewhere.path() / "existing";
  testing::write_file(existing, "kept");

  // With the link at the session's path, the first lock tried refuses. With it in the data folder,
  // the session lock succeeds and the second one refuses. Each place is tried with a dangling link
  // and with one to a real file.
  for (const auto& link :
       {*InstanceLock::session_file(), InstanceLock::data_folder_file(data.path())}) {
    for (const auto& target : {missing, existing}) {
      SCOPED_TRACE(link.string() + " -> " + target.string());
      fs::create_symlink(target, link);
      const auto refused = InstanceLock::acquire(data.path());
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind(), InstanceLockError::Kind::Unavailable);
      EXPECT_EQ(refused.error().display_text(),
                "The program's instance lock could not be taken: Too many levels of symbolic "
                "links");
      fs::remove(link);
    }
  }
  // Opening through the dangling link with permission to create would have made this file.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(testing::read_file(existing), "kept");
  // Nothing holds a lock on the file the links named.
  FileDescriptor file(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  // flock conflicts between separate openings even within one process, so success here means that
  // no lock was left behind.
  EXPECT_EQ(::flock(file.get(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
}  // namespace tindlemarsh::platform
