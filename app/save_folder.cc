/*
 * Picks a save dialog's starting folder, preferring a documents folder that exists.
 */
#include "app/save_folder.h"

#include <system_error>

namespace tindlemarsh::app {

std::filesystem::path save_dialog_folder(const std::optional<std::filesystem::path>& documents,
                                         const std::filesystem::path& home) {
  std::error_code error;
  // With an error code, is_directory returns false instead of throwing, so a path that cannot be
  // examined also leads to home.
  if (documents && !documents->empty() && std::filesystem::is_directory(*documents, error)) {
    return *documents;
  }
  return home;
}

}  // namespace tindlemarsh::app
