#include "platform/data_directory.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/identity.h"

namespace tindlemarsh::platform {

// The per-user local (not roaming) application data folder: the queue is bound to this
// machine's key and must not travel with a roaming profile.
tl::expected<std::filesystem::path, std::string> application_data_directory() {
  PWSTR folder = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path base;
  if (SUCCEEDED(result) && folder != nullptr) base = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  if (base.empty() || !base.is_absolute()) {
    return tl::unexpected(std::string("The per-user data folder could not be found."));
  }
  return base / std::string(kApplicationId);
}

// Windows sessions have no such folder: the data folder's lock is the one that counts. (Wine
// passes the Linux session's variables through; they do not name a Windows folder.)
std::optional<std::filesystem::path> session_runtime_folder() { return std::nullopt; }

}  // namespace tindlemarsh::platform
