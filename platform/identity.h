#pragma once

#include <string_view>

// What this program is and what it is built for; its version is in app_version.h. The hosted
// service and the snapshots name the platform; the update channel names platform and
// architecture together.
namespace tindlemarsh::platform {

inline constexpr std::string_view kProductName = "Tindlemarsh Desktop";
inline constexpr std::string_view kApplicationId = "com.orvanthide.tindlemarsh.desktop";
inline constexpr std::string_view kPackageName = "tindlemarsh-desktop";
// The maker, as a Windows program's version block names it.
inline constexpr std::string_view kCompanyName = "Orvanthide";

#ifdef _WIN32
inline constexpr std::string_view kBuildPlatform = "windows";
inline constexpr std::string_view kUpdatePlatformKey = "windows-x86_64";
#else
inline constexpr std::string_view kBuildPlatform = "linux";
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";
#endif
inline constexpr std::string_view kBuildArchitecture = "x86_64";

// The credential store keeps every secret of the program under the application identifier.
inline constexpr std::string_view kCredentialService = kApplicationId;

}  // namespace tindlemarsh::platform
