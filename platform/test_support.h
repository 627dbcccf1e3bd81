#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the tests of every folder share.
namespace tindlemarsh::platform::testing {

// A fresh folder under the system's temporary folder, removed with everything in it (also when
// a test took away the owner's right to write it).
class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's POSIX permission bits (st_mode & 0777); std::nullopt on Windows, which keeps
// files private through the folder's access list instead.
std::optional<unsigned> file_mode(const std::filesystem::path& path);

// The whole file, bytes as they are; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `content`; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tindlemarsh::platform::testing

#ifdef _WIN32
// The POSIX environment calls the shared tests use, over the C runtime's own.
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#endif
