/*
 * Helpers for tests that touch real files and the environment: a temporary folder that lives as
 * long as its object, whole-file reading and writing in binary mode, and permission bits. The file
 * helpers throw on failure, while cleanup ignores errors. On Windows, setenv and unsetenv are
 * supplied over _putenv_s.
 */
#include "platform/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tindlemarsh::platform::testing {

TemporaryFolder::TemporaryFolder() {
  // A fresh random name until one is new: creating the folder is what claims it.
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("tindlemarsh-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be created");
}

TemporaryFolder::~TemporaryFolder() {
  // The error_code overloads report failure without throwing, and an exception leaving a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::optional<unsigned> file_mode(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  // Drops the file type and special bits: 0100600 becomes 0600.
  return static_cast<unsigned>(info.st_mode & 0777);
#endif
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // The iterators copy raw characters, so whitespace and, in binary mode, line endings survive.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tindlemarsh::platform::testing

#ifdef _WIN32
int setenv(const char* name, const char* value, int overwrite) {
  // As in POSIX, an existing value is kept and this counts as success.
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value);
}

// An empty value makes _putenv_s remove the variable.
int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
#endif
