#include "platform/private_files.h"

#include <system_error>

namespace tindlemarsh::platform {

// On Windows the program's files live under the user's profile (LocalAppData), whose access
// list already admits only the user, the system and administrators, and new files inherit it.
// There are no group and other bits to take away.

void keep_new_files_private() {}

tl::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return tl::unexpected(error.message());
  return {};
}

tl::expected<void, std::string> make_folder_private(const std::filesystem::path&) { return {}; }

tl::expected<void, std::string> make_file_private(const std::filesystem::path&) { return {}; }

}  // namespace tindlemarsh::platform
