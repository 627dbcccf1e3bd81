/*
 * Maps a file read-only through a Windows file mapping and unmaps the view when its one owner is
 * destroyed. The handles are closed by hand, so each early return in open must first close those
 * still held.
 */
#include "update/mapped_file.h"

#include <windows.h>

#include <utility>

namespace tindlemarsh::update {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& file) {
  // Sharing for reading only makes this fail while another process has the file open for writing.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  // An empty file has nothing to map.
  if (size.QuadPart == 0) {
    CloseHandle(handle);
    return MappedFile(nullptr, 0);
  }
  // The view keeps the file open; the handles are not needed past it.
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(handle);
  if (mapping == nullptr) return std::nullopt;
  // A length of zero maps the file from the offset to its end.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  if (view == nullptr) return std::nullopt;
  return MappedFile(static_cast<const std::uint8_t*>(view),
                    static_cast<std::size_t>(size.QuadPart));
}

// The emptied source no longer unmaps the view.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}

}  // namespace tindlemarsh::update
