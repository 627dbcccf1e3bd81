#include "update/updater.h"

#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_version.h"
#include "platform/identity.h"
#include "platform/private_files.h"
#include "platform/program_file.h"
#include "support/uuid.h"
#include "update/build_update_settings.h"
#include "update/install.h"
#include "update/trusted_comment.h"

namespace tindlemarsh::update {
namespace {

constexpr std::string_view kManifestPath = "/desktop/stable-latest.json";
// A bound on what a peer may make us hold in memory.
constexpr std::size_t kManifestLimit = std::size_t{1} << 20;

bool is_channel_endpoint(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme) || !url.ends_with(kManifestPath)) return false;
  const auto rest = url.substr(kScheme.size());
  return rest.find_first_of("?# ") == std::string_view::npos && !rest.starts_with('/') &&
         rest.size() > kManifestPath.size();
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

constexpr std::string_view kDownloadPrefix = "tindlemarsh-release-";

// Removes what an earlier run left in the download folder: a download cut off when the program
// ended, or a release kept when the program handed over to its installer.
void remove_leftovers(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(kDownloadPrefix)) {
      leftovers.push_back(entry.path());
    }
  }
  for (const auto& leftover : leftovers) std::filesystem::remove(leftover, error);
}

}  // namespace

// A release file written by this updater; removed when the last user lets go of it.
class KeptRelease {
 public:
  explicit KeptRelease(std::filesystem::path file) : file_(std::move(file)) {}
  KeptRelease(const KeptRelease&) = delete;
  KeptRelease& operator=(const KeptRelease&) = delete;
  ~KeptRelease() {
    std::error_code error;
    std::filesystem::remove(file_, error);
  }
  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
};

namespace {

// Streams the release at `url` into a new file of its own in `folder`. None when the folder or
// file cannot be made, or the transfer failed, went past `limit` bytes or did not answer 200;
// the file is then already removed.
std::shared_ptr<const KeptRelease> download_to_file(const hosted::HttpsTransport& client,
                                                    const std::string& url,
                                                    const std::filesystem::path& folder,
                                                    std::size_t limit) {
  const auto name = support::random_uuid_v4();
  if (folder.empty() || !name || !platform::create_private_folder(folder)) return nullptr;
  const auto path = folder / (std::string(kDownloadPrefix) + name->to_string() + ".part");
  std::error_code error;
  if (std::filesystem::exists(path, error) || error) return nullptr;
  auto kept = std::make_shared<const KeptRelease>(path);

  std::ofstream out(path, std::ios::binary);
  if (!out) return nullptr;
  const auto response = client.get_into(url, limit, [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return out.good();
  });
  out.close();
  if (!response || response->status != 200 || out.fail()) return nullptr;
  return kept;
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
  auto program = platform::running_program_file();
  const bool for_every_user = platform::installed_for_every_user(program);
  return {.endpoint = std::string(kBuiltInUpdateEndpoint),
          .public_key = std::string(kBuiltInUpdatePublicKey),
          .current_version = std::string(platform::app_version()),
          .platform_key = std::string(platform::kUpdatePlatformKey),
          .executable = std::move(program),
          .installed_for_every_user = for_every_user,
          .download_folder = release_download_folder()};
}

nlohmann::json channel_configuration() {
  nlohmann::json endpoints = nlohmann::json::array();
  if (!kBuiltInUpdateEndpoint.empty()) endpoints.push_back(std::string(kBuiltInUpdateEndpoint));
  return {{"endpoints", std::move(endpoints)},
          {"pubkey", std::string(kBuiltInUpdatePublicKey)},
          {"windows", {{"installMode", std::string(kWindowsInstallMode)}}}};
}

nlohmann::json to_json(const UpdateInfo& info) {
  return {{"version", info.version},
          {"currentVersion", info.current_version},
          {"date", text_or_null(info.date)},
          {"body", text_or_null(info.body)}};
}

Updater::Updater(const hosted::HttpsTransport& client, UpdaterSettings settings)
    : client_(client),
      settings_(std::move(settings)),
      public_key_(parse_public_key(settings_.public_key)) {
  remove_leftovers(settings_.download_folder);
}

UpdateResult<std::optional<UpdateInfo>> Updater::check() {
  const auto current = parse_semantic_version(settings_.current_version);
  if (settings_.installed_for_every_user || !is_channel_endpoint(settings_.endpoint) ||
      !public_key_ || !current) {
    return update_error(UpdateError::Kind::NotConfigured);
  }
  const auto response = client_.get(settings_.endpoint, kManifestLimit);
  if (!response) return update_error(UpdateError::Kind::ChannelUnreachable);

  std::optional<ReleaseManifest> newer;
  if (response->status != 204) {
    if (response->status < 200 || response->status > 299) {
      return update_error(UpdateError::Kind::ChannelRefused);
    }
    auto manifest = read_manifest(response->body, settings_.platform_key);
    if (!manifest) return tl::unexpected(manifest.error());
    if (compare_versions(manifest->semantic_version, *current) > 0) newer = std::move(*manifest);
  }

  std::lock_guard lock(mutex_);
  downloaded_.reset();
  checked_ = newer;
  if (!newer) return std::optional<UpdateInfo>();
  return UpdateInfo{newer->version, settings_.current_version, newer->pub_date, newer->notes};
}

UpdateResult<ReleaseManifest> Updater::checked_release(std::string_view version) const {
  std::lock_guard lock(mutex_);
  if (!checked_ || checked_->version != version) {
    return update_error(UpdateError::Kind::NoReleaseChecked);
  }
  return *checked_;
}

UpdateResult<void> Updater::download(std::string_view version) {
  auto release = checked_release(version);
  if (!release) return tl::unexpected(release.error());

  // Everything the signature says without the file is checked before the download: a manifest
  // with a signature that does not hold never makes the program fetch anything.
  const auto signature_file = decode_base64(release->signature);
  const auto signature =
      signature_file && public_key_ ? read_signature(*public_key_, *signature_file) : std::nullopt;
  if (!signature) return update_error(UpdateError::Kind::InvalidSignature);
  // The manifest is not signed: only what the signature vouches for decides. A genuine release
  // of another version (an older one offered as new) or of another platform is refused; the
  // check has already found the manifest's version newer than the running one.
  const auto signed_release = read_trusted_comment(signature->trusted_comment);
  if (!signed_release || signed_release->version != release->version ||
      signed_release->platform_key != settings_.platform_key) {
    return update_error(UpdateError::Kind::InstallFailed);
  }

  auto file =
      download_to_file(client_, release->url, settings_.download_folder, settings_.release_limit);
  if (!file) return update_error(UpdateError::Kind::DownloadFailed);
  if (!signs_file(*public_key_, *signature, file->path())) {
    return update_error(UpdateError::Kind::InvalidSignature);
  }

  std::lock_guard lock(mutex_);
  // A check that ran meanwhile may have found another release; this one is then stale.
  if (!checked_ || checked_->version != release->version) {
    return update_error(UpdateError::Kind::NoReleaseChecked);
  }
  downloaded_ = Downloaded{release->version, std::move(file)};
  return {};
}

UpdateResult<void> Updater::install(std::string_view version) {
  std::optional<Downloaded> downloaded;
  {
    std::lock_guard lock(mutex_);
    if (!checked_ || checked_->version != version) {
      return update_error(UpdateError::Kind::NoReleaseChecked);
    }
    if (!downloaded_ || downloaded_->version != version) {
      return update_error(UpdateError::Kind::NotDownloaded);
    }
    downloaded = downloaded_;
  }
  // The release stays kept: should the restart fail, installing again is harmless.
  return settings_.install(settings_.executable, downloaded->file->path());
}

UpdateResult<void> Updater::download_and_install(std::string_view version) {
  if (auto downloaded = download(version); !downloaded) return downloaded;
  return install(version);
}

}  // namespace tindlemarsh::update
