#pragma once

#include <filesystem>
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

// The whole file, bytes as they are; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `content`; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tindlemarsh::platform::testing
