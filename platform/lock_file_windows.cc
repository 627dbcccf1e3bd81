#include "platform/lock_file.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {

tl::expected<std::optional<FileDescriptor>, std::string> LockFile::lock(
    const std::filesystem::path& path, bool wait) {
  // Opened without following a reparse point (a link), and not inherited by child processes.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return tl::unexpected(windows::system_error_text(GetLastError()));
  }
  if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return tl::unexpected(windows::system_error_text(ERROR_CANT_ACCESS_FILE));
  }
  // The descriptor owns the handle from here on.
  FileDescriptor file(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR));
  if (file.get() < 0) {
    CloseHandle(handle);
    return tl::unexpected(windows::system_error_text(ERROR_TOO_MANY_OPEN_FILES));
  }
  // Locks are held per handle: a second holder in this process waits like any other.
  OVERLAPPED first_byte{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(handle, flags, 0, 1, 0, &first_byte)) {
    const DWORD error = GetLastError();
    if (!wait && error == ERROR_LOCK_VIOLATION) return std::optional<FileDescriptor>();
    return tl::unexpected(windows::system_error_text(error));
  }
  return std::optional<FileDescriptor>(std::move(file));
}

}  // namespace tindlemarsh::platform
