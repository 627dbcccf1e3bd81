/*
 * Splits a trusted comment at its spaces and accepts it only if it has exactly four fields, each
 * of which passes its own check.
 */
#include "update/trusted_comment.h"

#include <vector>

#include "update/manifest.h"
#include "update/version.h"

namespace tindlemarsh::update {
namespace {

constexpr std::string_view kProgramName = "tindlemarsh-desktop";

// Adjacent, leading or trailing spaces give empty fields: "a  b" becomes "a", "" and "b". Empty
// text gives one empty field, so the result is never empty.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto at = text.find(' ');
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SignedRelease> read_trusted_comment(std::string_view comment) {
  const auto fields = fields_of(comment);
  if (fields.size() != 4 || fields[0] != kProgramName) return std::nullopt;
  const auto version = fields[1];
  const auto platform_key = fields[2];
  const auto published = fields[3];
  if (!parse_semantic_version(version) || platform_key.empty() ||
      !is_rfc3339_date_time(published)) {
    return std::nullopt;
  }
  // The fields are views into the comment, so they are copied for the result to outlive it.
  return SignedRelease{std::string(version), std::string(platform_key), std::string(published)};
}

}  // namespace tindlemarsh::update
