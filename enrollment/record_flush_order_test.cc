// The record file's replace flushes the new content before it renames it into place, and flushes
// the folder after: otherwise a power cut can leave an empty record where the old one was. This
// program is linked with fsync and rename wrapped (see CMakeLists.txt), so it sees the calls
// the store makes and in which order.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "enrollment/enrollment_store.h"
#include "enrollment/enrollment_test_support.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace {

bool g_watching = false;
std::vector<std::string> g_calls;

std::string path_of(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

}  // namespace

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

int __wrap_fsync(int fd) {
  if (g_watching) {
    struct stat info {};
    ::fstat(fd, &info);
    g_calls.push_back(
        "fsync " + path_of(fd) +
        (S_ISDIR(info.st_mode) ? "" : " (" + std::to_string(info.st_size) + " bytes)"));
  }
  return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
  if (g_watching) g_calls.push_back(std::string("rename ") + from + " -> " + to);
  return __real_rename(from, to);
}
}

namespace tindlemarsh::enrollment {
namespace {

TEST(RecordFlushOrderTest, TheWholeRecordIsOnDiskBeforeTheRenameAndTheFolderAfter) {
  platform::testing::TemporaryFolder directory;
  const auto folder = std::filesystem::canonical(directory.path());
  platform::MemoryCredentialStore credentials;
  const EnrollmentStore store(folder, credentials);
  ASSERT_TRUE(store.save_record(test_support::sample_record()));

  auto changed = test_support::sample_record();
  changed.last_reported_at = "2026-02-01T09:30:00+00:00";
  const auto text = format_record_text(changed).value();
  g_calls.clear();
  g_watching = true;
  const auto saved = store.save_record(changed);
  g_watching = false;
  ASSERT_TRUE(saved);

  const std::string record = (folder / "desktop-enrollment-v1.json").string();
  const std::string temporary = (folder / "desktop-enrollment-v1.json.tmp").string();
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "fsync " + temporary + " (" + std::to_string(text.size()) + " bytes)",
                         "rename " + temporary + " -> " + record,
                         "fsync " + folder.string(),
                     }));
}

}  // namespace
}  // namespace tindlemarsh::enrollment
