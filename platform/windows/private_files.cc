#include "platform/private_files.h"

namespace tindlemarsh::platform {

// On Windows the program's files live under the user's profile (LocalAppData), whose access
// list already admits only the user, the system and administrators, and new files inherit it.
// There are no group and other bits to take away.

void keep_new_files_private() {}

tl::expected<void, std::string> make_folder_private(const std::filesystem::path&) { return {}; }

tl::expected<void, std::string> make_file_private(const std::filesystem::path&) { return {}; }

}  // namespace tindlemarsh::platform
