#include "update/updater.h"

#include <nlohmann/json.hpp>

#include "platform/app_version.h"
#include "platform/identity.h"
#include "platform/program_file.h"
#include "update/build_update_settings.h"
#include "update/install.h"
#include "update/trusted_comment.h"

namespace tindlemarsh::update {
namespace {

constexpr std::string_view kManifestPath = "/desktop/stable-latest.json";
// Bounds on what a peer may make us hold in memory.
constexpr std::size_t kManifestLimit = std::size_t{1} << 20;
constexpr std::size_t kReleaseLimit = std::size_t{512} << 20;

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

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The trusted comment of a signature that holds, or none.
std::optional<std::string> verified_comment(const std::optional<PublicKey>& key,
                                            const std::string& signature_file,
                                            const std::string& content) {
  if (!key) return std::nullopt;
  return verify_signature(*key, signature_file, bytes_of(content));
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
  auto program = platform::running_program_file();
  const bool for_every_user = platform::installed_for_every_user(program);
  return {std::string(kBuiltInUpdateEndpoint), std::string(kBuiltInUpdatePublicKey),
          std::string(platform::app_version()), std::string(platform::kUpdatePlatformKey),
          std::move(program), for_every_user};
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
      public_key_(parse_public_key(settings_.public_key)) {}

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

  const auto response = client_.get(release->url, kReleaseLimit);
  if (!response || response->status != 200) {
    return update_error(UpdateError::Kind::DownloadFailed);
  }
  const auto signature_file = decode_base64(release->signature);
  const auto comment = signature_file
                           ? verified_comment(public_key_, *signature_file, response->body)
                           : std::nullopt;
  if (!comment) return update_error(UpdateError::Kind::InvalidSignature);
  // The manifest is not signed: only what the signature vouches for decides. A genuine release
  // of another version (an older one offered as new) or of another platform is refused; the
  // check has already found the manifest's version newer than the running one.
  const auto signed_release = read_trusted_comment(*comment);
  if (!signed_release || signed_release->version != release->version ||
      signed_release->platform_key != settings_.platform_key) {
    return update_error(UpdateError::Kind::InstallFailed);
  }

  std::lock_guard lock(mutex_);
  // A check that ran meanwhile may have found another release; this one is then stale.
  if (!checked_ || checked_->version != release->version) {
    return update_error(UpdateError::Kind::NoReleaseChecked);
  }
  downloaded_ =
      Downloaded{release->version, std::make_shared<const std::string>(std::move(response->body))};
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
  return install_release(settings_.executable, *downloaded->content);
}

UpdateResult<void> Updater::download_and_install(std::string_view version) {
  if (auto downloaded = download(version); !downloaded) return downloaded;
  return install(version);
}

}  // namespace tindlemarsh::update
