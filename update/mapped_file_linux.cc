/*
 * Maps a regular file read-only with mmap and unmaps it when its one owner is destroyed.
 */
#include "update/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

#include "platform/file_descriptor.h"

namespace tindlemarsh::update {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& file) {
  platform::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // Folders, devices and pipes are refused, as their reported size does not describe mappable
  // content.
  if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // An empty file has nothing to map.
  if (size == 0) return MappedFile(nullptr, 0);
  // The mapping stays valid after the descriptor is closed.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

// Emptying the source leaves a single owner, so the range is unmapped once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// An empty file and a moved-from object both hold null and have nothing to unmap.
MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace tindlemarsh::update
