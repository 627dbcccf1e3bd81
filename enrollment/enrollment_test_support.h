#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "enrollment/enrollment_record.h"

namespace tindlemarsh::enrollment::test_support {

// A record as enrollment writes it, and its exact file bytes.
LocalEnrollmentRecord sample_record();
extern const std::string_view kSampleRecordText;

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// A fresh folder under the system temporary folder, removed with everything in it.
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

}  // namespace tindlemarsh::enrollment::test_support
