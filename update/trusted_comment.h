#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tindlemarsh::update {

// What a release's signature vouches for: the fields of its trusted comment.
struct SignedRelease {
  std::string version;
  std::string platform_key;
  std::string published;

  friend bool operator==(const SignedRelease&, const SignedRelease&) = default;
};

// Reads a trusted comment of the form the release tooling writes,
// "tindlemarsh-desktop VERSION PLATFORM PUBLISHED": the program's name, the semantic version the
// release reports, the platform key it was built for and the signing time (RFC 3339), separated
// by single spaces. Anything else vouches for no release.
std::optional<SignedRelease> read_trusted_comment(std::string_view comment);

}  // namespace tindlemarsh::update
