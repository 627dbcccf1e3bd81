#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/installer_handover.h"
#include "support/uuid.h"
#include "update/install.h"

// Windows installs a release by running its installer: the program file of a running program
// cannot be replaced, so the installer does that once the program has ended.
namespace tindlemarsh::update {
namespace {

// Writes `content` to a new file; false if the file existed or any write failed.
bool write_new_file(const std::filesystem::path& file, std::string_view content) {
  std::error_code error;
  if (std::filesystem::exists(file, error) || error) return false;
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

// A name nobody can have taken before: a fresh folder with that name is this process's own.
std::string fresh_name(std::string_view prefix) {
  const auto uuid = support::random_uuid_v4();
  return uuid ? std::string(prefix) + uuid->to_string() : std::string();
}

// Whether files can be put beside the program: an installer that could not would fail only
// after this program had ended.
bool folder_takes_files(const std::filesystem::path& folder) {
  const std::string name = fresh_name(".write-check-");
  if (name.empty()) return false;
  const auto probe = folder / name;
  if (!write_new_file(probe, "")) return false;
  std::error_code error;
  return std::filesystem::remove(probe, error) && !error;
}

}  // namespace

std::filesystem::path release_download_folder() {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path() : temporary;
}

UpdateResult<void> install_release(const std::filesystem::path& executable,
                                   const std::filesystem::path& release) {
  if (executable.empty() || !executable.has_parent_path()) {
    return update_error(UpdateError::Kind::InstallFailed);
  }
  if (!folder_takes_files(executable.parent_path())) {
    return update_error(UpdateError::Kind::InstallFolderNotWritable);
  }

  // The user's own temporary folder, in a folder made for this update alone.
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  const std::string name = fresh_name("tindlemarsh-update-");
  if (error || name.empty()) return update_error(UpdateError::Kind::InstallFailed);
  const auto folder = temporary / name;
  if (!std::filesystem::create_directory(folder, error) || error) {
    return update_error(UpdateError::Kind::InstallFailed);
  }
  const auto installer = folder / "tindlemarsh-desktop-setup.exe";
  if (std::filesystem::copy_file(release, installer, error) && !error &&
      platform::hand_over_to_installer(installer) == platform::HandoverOutcome::Ready) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::filesystem::remove_all(folder, error);
  return update_error(UpdateError::Kind::InstallFailed);
}

// The installer starts the program again (the program ended when it handed over), so the page
// never asks for a restart here.
UpdateError restart_program(const std::filesystem::path&) {
  return UpdateError(UpdateError::Kind::RestartFailed);
}

}  // namespace tindlemarsh::update
