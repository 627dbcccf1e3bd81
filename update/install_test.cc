/*
 * Exercises the replacement of a program file and the restart into it, on real files and
 * processes. The replacement tests put an old program in a temporary folder, call replace_with,
 * then check content, mode and the folder's whole listing, so a leftover working file fails them
 * too. Refusals are compared by error kind or exact display text. A successful restart takes over
 * the process that asks for it, so that test runs it in a forked child and reads back a report
 * written by the started script.
 */
#include "update/install.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstdlib>

#include "update/test_support.h"

namespace tindlemarsh::update {
namespace {

using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using testing::folder_entries;

// replace_executable with a release file holding `content`, kept apart from the program's folder.
UpdateResult<void> replace_with(const std::filesystem::path& program, const std::string& content) {
  // The release lies in its own folder, so a listing of the program's folder shows only what
  // replace_executable left there.
  TemporaryFolder downloads;
  write_file(downloads.path() / "release", content);
  return replace_executable(program, downloads.path() / "release");
}

// Drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular file's
// 0100755 gives 0755. If stat fails, the expectation fails and the zeroed status gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(ReplaceExecutableTest, ReplacesTheFileAndKeepsItsPermissionBits) {
  // A replacement that gave each new file 0755 would pass the first round and fail the other two.
  for (mode_t mode : {0755, 0750, 0700}) {
    TemporaryFolder folder;
    const auto program = folder.path() / "tindlemarsh-desktop";
    write_file(program, "old program");
    ASSERT_EQ(::chmod(program.c_str(), mode), 0);
    struct stat before {};
    ::stat(program.c_str(), &before);

    // The explicit length carries the text past its embedded null: 11 characters, the null, 0x7f
    // and the literal's own terminator make 14 bytes. With the filler the release is 70014 bytes,
    // so a copy that stops at a null or after 65536 bytes is caught.
    const std::string release = std::string("new program\0\x7f", 14) + std::string(70000, 'p');
    ASSERT_TRUE(replace_with(program, release));
    EXPECT_EQ(read_file(program), release);
    EXPECT_EQ(mode_of(program), mode);
    struct stat after {};
    ::stat(program.c_str(), &after);
    // A new file took the name: a running program keeps its own, unchanged.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"tindlemarsh-desktop"});
  }
}

TEST(ReplaceExecutableTest, LeavesARunningProgramItsOwnFile) {
  TemporaryFolder folder;
  const auto program = folder.path() / "program";
  write_file(program, "old program");
  // An open descriptor stands for the running program's mapping of its file.
  const int running = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_TRUE(replace_with(program, "new program"));
  char buffer[32] = {};
  // Both texts are 11 bytes long, so the count alone cannot tell them apart. The comparison below
  // does: a rewrite in place would show the new text through this descriptor.
  EXPECT_EQ(::pread(running, buffer, sizeof buffer, 0), 11);
  EXPECT_EQ(std::string(buffer), "old program");
  ::close(running);
}

TEST(ReplaceExecutableTest, FailsWithoutAFileToReplace) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.path() / "a-folder");
  // The three targets are an empty path, a name that does not exist and a folder in place of a
  // file.
  for (const auto& target :
       {std::filesystem::path(), folder.path() / "missing", folder.path() / "a-folder"}) {
    const auto replaced = replace_with(target, "new program");
    ASSERT_FALSE(replaced) << target;
    EXPECT_EQ(replaced.error().kind(), UpdateError::Kind::InstallFailed);
  }
  // The listing also shows that no file was created under the name "missing".
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"a-folder"});
}

TEST(ReplaceExecutableTest, AReadOnlyFolderFailsWithTheFixedTextAndChangesNothing) {
  TemporaryFolder folder;
  const auto program = folder.path() / "program";
  write_file(program, "old program");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

  // Root could write despite mode 0555, so the attempt runs unprivileged. Its outcome comes back
  // as text, with "installed" standing for an unexpected success.
  const std::string text = testing::run_unprivileged([&] {
    const auto replaced = replace_with(program, "new program");
    return replaced ? std::string("installed") : replaced.error().display_text();
  });
  // Write permission comes back before the checks, since an assertion may leave the test early and
  // the folder's entries can only be removed while it is writable.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  EXPECT_EQ(text, "The program's folder is not writable, so the update cannot be installed.");
  EXPECT_EQ(read_file(program), "old program");
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"program"});
}

TEST(ReplaceExecutableTest, RefusesAFolderThatOtherUsersCanWrite) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;  // this user unless root may give it away
  };
  // The sticky bit stops others from removing or renaming files they do not own, but they can
  // still add files, so that folder must be refused as well.
  std::vector<Case> cases = {
      {"anyone may write", 0777, ::geteuid()},
      {"others may write, sticky", 01777, ::geteuid()},
      {"the group may write", 0775, ::geteuid()},
  };
  // Only root can hand a folder to another user, and only root could then still write it.
  if (::geteuid() == 0) cases.push_back({"owned by another user", 0755, 65534});

  for (const auto& [name, folder_mode, folder_owner] : cases) {
    TemporaryFolder folder;
    const auto program = folder.path() / "program";
    write_file(program, "old program");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // A group of -1 leaves the group unchanged. The mode is set afterwards by chmod, so the umask
    // has no say in it.
    ASSERT_EQ(::chown(folder.path().c_str(), folder_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), folder_mode), 0);

    const auto replaced = replace_with(program, "new program");
    ASSERT_FALSE(replaced) << name;
    // The text differs from the one for a read-only folder: here the folder could be written, and
    // the refusal is about who else can write it.
    EXPECT_EQ(replaced.error().display_text(), "The signed update could not be installed.") << name;
    EXPECT_EQ(read_file(program), "old program") << name;
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"program"}) << name;
  }
}

// Runs restart_program in a child; the script it starts writes what it sees to `report`.
std::string restart_report(const std::filesystem::path& script, const std::filesystem::path& report,
                           int inherited_fd) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("RESTART_REPORT", report.c_str(), 1);
    ::setenv("RESTART_FD", std::to_string(inherited_fd).c_str(), 1);
    // Returns only on failure. The exit code 99 then fails the parent's status check, and _exit
    // keeps the child from running the test program's own exit handlers.
    restart_program(script);
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // On success this is the script's exit status, because the script took over the child. Waiting
  // for it also means the report is complete before it is read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return read_file(report);
}

TEST(RestartProgramTest, StartsTheReplacedFileWithTheSameArguments) {
  TemporaryFolder folder;
  const auto program = folder.path() / "program";
  const auto report = folder.path() / "report";
  write_file(program, "#!/bin/sh\necho old > \"$RESTART_REPORT\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_TRUE(replace_with(program,
                           "#!/bin/sh\n"
                           "{ echo new; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                           "  [ -e /proc/$$/fd/$RESTART_FD ] && echo fd-open || echo fd-closed\n"
                           "} > \"$RESTART_REPORT\"\n"));

  // A descriptor opened without close-on-exec must not reach the fresh run.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, which the script may have open for its own use,
  // so finding one of them open would prove nothing.
  ASSERT_GE(leaked, 3);
  const std::string seen = restart_report(program, report, leaked);
  ::close(leaked);

  // This test process's own arguments, after its name: the script gets the same.
  std::string expected = "new\n";
  const std::string line = read_file("/proc/self/cmdline");
  // Each argument in cmdline ends with a null. For "test\0--a\0" the loop starts at 5, finds the
  // end at 8, adds "--a" and stops at 9. Without arguments it starts at the end and adds nothing.
  for (std::size_t at = line.find('\0') + 1; at < line.size();) {
    const auto end = line.find('\0', at);
    expected += line.substr(at, end - at) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(seen, expected + "fd-closed\n");
}

TEST(RestartProgramTest, FailsWithTheFixedTextWhenTheFileCannotRun) {
  TemporaryFolder folder;
  // A failed restart returns to its caller, so this test needs no child process.
  const auto failure = restart_program(folder.path() / "missing");
  EXPECT_EQ(failure.display_text(), "The program could not be restarted.");
}

}  // namespace
}  // namespace tindlemarsh::update
