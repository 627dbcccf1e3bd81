#include "platform/user_lock.h"

#include "platform/data_directory.h"
#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

std::optional<LockFile> session_lock(std::string_view name) {
  const auto runtime = session_runtime_folder();
  if (!runtime) return std::nullopt;
  auto locked = LockFile::acquire(
      *runtime / (std::string(kApplicationId) + "." + std::string(name) + ".lock"));
  // The data folder's lock still holds every copy that shares the files.
  if (!locked) return std::nullopt;
  return std::move(*locked);
}

}  // namespace

tl::expected<UserLock, std::string> UserLock::acquire(std::string_view name,
                                                      const std::filesystem::path& data_folder) {
  // Always in this order, so that two copies never each hold one and wait for the other.
  auto session = session_lock(name);
  auto data_folder_lock = LockFile::acquire(data_folder / (std::string(name) + ".lock"));
  if (!data_folder_lock) return tl::unexpected(data_folder_lock.error());
  return UserLock(std::move(session), std::move(*data_folder_lock));
}

}  // namespace tindlemarsh::platform
