#pragma once

#include <string_view>

// What this build is and what it is built for. The hosted service and the snapshots name the
// platform; the update channel names platform and architecture together.
namespace tindlemarsh::platform {

inline constexpr std::string_view kProductName = "Tindlemarsh Desktop";
inline constexpr std::string_view kAppVersion = "0.1.2";
inline constexpr std::string_view kApplicationId = "com.orvanthide.tindlemarsh.desktop";
inline constexpr std::string_view kPackageName = "tindlemarsh-desktop";

inline constexpr std::string_view kBuildPlatform = "linux";
inline constexpr std::string_view kBuildArchitecture = "x86_64";
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

// The credential store keeps every secret of the program under the application identifier.
inline constexpr std::string_view kCredentialService = kApplicationId;

}  // namespace tindlemarsh::platform
