#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "hosted/https_transport.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/update_error.h"

namespace tindlemarsh::update {

// The release channel and where an update goes.
struct UpdaterSettings {
  // HTTPS address of the manifest, ending in "/desktop/stable-latest.json"; empty for none.
  std::string endpoint;
  // The release-signing public key (see parse_public_key).
  std::string public_key;
  std::string current_version;
  std::string platform_key;
  // The installed program file an update replaces.
  std::filesystem::path executable;
  // Installed for every user of the PC: whoever administers the PC updates it, so the program
  // has no channel to check whatever it was built with.
  bool installed_for_every_user = false;
  // Where a release is written while it downloads, and kept once it verified (made private on
  // first use).
  std::filesystem::path download_folder;
  // The largest release it downloads.
  std::size_t release_limit = std::size_t{512} << 20;
  // Puts the verified release file over the program file: this system's install_release, which
  // on Windows ends the process; a test puts a stand-in here.
  std::function<UpdateResult<void>(const std::filesystem::path& executable,
                                   const std::filesystem::path& release)>
      install = install_release;
};

// The channel built into this program, this build's version and platform, the program file of
// this process and whether it is installed for every user, and this system's download folder
// (release_download_folder). Call at start-up, before anything could replace that file.
UpdaterSettings built_in_updater_settings();

// The channel as application configuration: {"endpoints": [...], "pubkey": ..., "windows":
// {"installMode": "passive"}}; no endpoint in a build without updates.
nlohmann::json channel_configuration();

// A newer release the check found, for display.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// {"version", "currentVersion", "date", "body"}, absent values as null.
nlohmann::json to_json(const UpdateInfo& info);

// Checks the channel, then downloads, verifies and installs the release the latest check found.
// The release is named by its version in each later step, so that a step never acts on a
// release other than the one the caller was shown. Safe to call from several threads; a
// network exchange or installation holds no lock.
//
// A release goes to a file of its own in the download folder as it arrives, never held whole in
// memory, and only the file this updater wrote and verified is ever installed. A file that is
// refused (too large, cut short, cancelled, not signed) is removed at once; a verified one when
// another replaces it or the updater ends. Only one program runs per user, so what an earlier run
// left in the folder is removed when the updater is made.
class KeptRelease;
class Updater {
 public:
  Updater(const hosted::HttpsTransport& client, UpdaterSettings settings);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The newer release, or none when the channel reports no content or a version that is not
  // newer than the running one. A failed check keeps the release an earlier check found.
  UpdateResult<std::optional<UpdateInfo>> check();
  // Downloads the release and keeps it once its signature verifies and its signed trusted comment
  // names the manifest's version and this build's platform (see read_trusted_comment).
  UpdateResult<void> download(std::string_view version);
  // Installs the downloaded, verified release over the program file.
  UpdateResult<void> install(std::string_view version);
  UpdateResult<void> download_and_install(std::string_view version);

  const std::filesystem::path& executable() const { return settings_.executable; }

 private:
  struct Downloaded {
    std::string version;
    // Kept only once its signature verified, and never changed after.
    std::shared_ptr<const KeptRelease> file;
  };

  UpdateResult<ReleaseManifest> checked_release(std::string_view version) const;

  const hosted::HttpsTransport& client_;
  const UpdaterSettings settings_;
  const std::optional<PublicKey> public_key_;

  mutable std::mutex mutex_;  // guards the two members below only
  std::optional<ReleaseManifest> checked_;
  std::optional<Downloaded> downloaded_;
};

}  // namespace tindlemarsh::update
