#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update_error.h"
#include "update/version.h"

namespace tindlemarsh::update {

// What the release manifest says about this platform's release.
struct ReleaseManifest {
  std::string version;
  SemanticVersion semantic_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Where the release file is, and the base64 text of its detached minisign signature.
  std::string url;
  std::string signature;
};

// Reads the manifest strictly: a JSON object with a semantic `version`, optional `notes` and
// `pub_date` (RFC 3339) that are text or null, and `platforms` with an entry for
// `platform_key` holding an HTTPS `url` and a `signature`. Unknown members are ignored, and so
// are the entries of other platforms.
UpdateResult<ReleaseManifest> read_manifest(std::string_view body, std::string_view platform_key);

// Whether the text is an RFC 3339 date-time with a zone ("Z" or an offset).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace tindlemarsh::update
