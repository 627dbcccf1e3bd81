#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindlemarsh::update {

// A semantic version (major.minor.patch, an optional pre-release after "-", optional build
// metadata after "+", which takes no part in ordering).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
};

// Strict reading: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// -1, 0 or 1 by semantic-version precedence: a pre-release ranks below its release.
int compare_versions(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace tindlemarsh::update
