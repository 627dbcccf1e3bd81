#pragma once

#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::update {

// The error of every update operation. Each kind has one fixed display text; the cause below it
// (network, file system, parser) is dropped so that nothing of it reaches a message.
class UpdateError {
 public:
  enum class Kind {
    NotConfigured,
    ChannelUnreachable,
    ChannelRefused,
    InvalidManifest,
    NoReleaseForPlatform,
    NoReleaseChecked,
    NotDownloaded,
    DownloadFailed,
    InvalidSignature,
    InstallFolderNotWritable,
    InstallFailed,
    RestartFailed,
  };

  explicit UpdateError(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  std::string display_text() const;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;

 private:
  Kind kind_;
};

template <typename T>
using UpdateResult = tl::expected<T, UpdateError>;

inline tl::unexpected<UpdateError> update_error(UpdateError::Kind kind) {
  return tl::unexpected(UpdateError(kind));
}

}  // namespace tindlemarsh::update
