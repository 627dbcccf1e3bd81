#include "platform/atomic_file.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    const bool closed = !valid() || CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

tl::expected<void, std::string> last_error() {
  return tl::unexpected(windows::system_error_text(GetLastError()));
}

}  // namespace

// The temporary file is written, flushed and then moved over the target with write-through,
// which returns only once the move is on disk: the old file or the new one, never a part.
tl::expected<void, std::string> replace_file_durably(const std::filesystem::path& target,
                                                     const std::filesystem::path& temporary,
                                                     std::string_view content) {
  // Not shared while it is written; the folder's own permissions (the user's profile) keep
  // other users out.
  FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_error();
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(content.size(), static_cast<std::size_t>(1) << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) return last_error();
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return last_error();
  if (!file.close()) return last_error();
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

// Windows has no folder flush: a move made with MOVEFILE_WRITE_THROUGH is already durable.
int sync_parent_folder(const std::filesystem::path&) { return 0; }

}  // namespace tindlemarsh::platform
