#pragma once

#include <string_view>

namespace tindlemarsh::platform {

// The version of this build, as the worker, the hosted service and the update channel see it:
// the project's version from the build files. Only a test build that stands for a later
// release links in its own definition (see app/CMakeLists.txt), which then takes the place of
// this one.
std::string_view app_version();

}  // namespace tindlemarsh::platform
