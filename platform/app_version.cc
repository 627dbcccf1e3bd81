#include "platform/app_version.h"

// Kept alone in its file and its library, so that a build may link another definition first.
namespace tindlemarsh::platform {

std::string_view app_version() { return TINDLEMARSH_APP_VERSION; }

}  // namespace tindlemarsh::platform
