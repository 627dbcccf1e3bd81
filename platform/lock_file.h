#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/file_descriptor.h"

namespace tindlemarsh::platform {

// An exclusive lock on one file, shared by every process that locks the same path, held until
// destroyed (or until the process ends, however it ends). The file is created owner-only when
// missing, is never opened through a symbolic link, and stays behind when the lock is released.
// Two holders in one process exclude each other as well.
class LockFile {
 public:
  // Waits until no one else holds it. Fails with the system's error text.
  static tl::expected<LockFile, std::string> acquire(const std::filesystem::path& path);
  // Takes it only when it is free: std::nullopt while someone else holds it.
  static tl::expected<std::optional<LockFile>, std::string> try_acquire(
      const std::filesystem::path& path);

  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) = delete;

 private:
  explicit LockFile(FileDescriptor file) : file_(std::move(file)) {}
  // Each system's own: the locked file, std::nullopt when `wait` is false and another holder
  // has it.
  static tl::expected<std::optional<FileDescriptor>, std::string> lock(
      const std::filesystem::path& path, bool wait);

  FileDescriptor file_;  // closing it releases the lock
};

}  // namespace tindlemarsh::platform
