/*
 * Reads version texts into numbers and pre-release identifiers and orders two of them by
 * precedence. The parser works from the end of the text inwards: it cuts off the build metadata,
 * then the pre-release, and what remains must be exactly three numbers. It refuses leading zeros,
 * and the comparison relies on that when it ranks numeric identifiers by length. Build metadata is
 * checked and then dropped, so it cannot influence the order.
 */
#include "update/version.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace tindlemarsh::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a final digit 5 gives exactly the maximum and passes; a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    // Without a separator, at is npos and substr takes the rest. Empty pieces are kept, so "1..3"
    // gives "1", "" and "3" and the callers can refuse it.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool valid_identifiers(std::string_view text) {
  for (auto piece : split(text, '.')) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_identifier_character)) {
      return false;
    }
  }
  return true;
}

int compare_identifier(const std::string& left, const std::string& right) {
  const bool left_numeric = all_digits(left);
  const bool right_numeric = all_digits(right);
  if (left_numeric && right_numeric) {
    // Numbers without leading zeros order by length first.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  } else if (left_numeric != right_numeric) {
    // A numeric identifier ranks below one with letters, so "1" comes before "beta".
    return left_numeric ? -1 : 1;
  }
  // Reached by two numbers of equal length, where text order is numeric order, or by two
  // identifiers with letters.
  const int order = left.compare(right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view build;
  // The "+" is looked for first because metadata may contain a dash: "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (!valid_identifiers(build)) return std::nullopt;
  }
  std::string_view prerelease;
  bool has_prerelease = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    prerelease = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_prerelease = true;
    if (!valid_identifiers(prerelease)) return std::nullopt;
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  SemanticVersion version;
  auto major = read_number(core[0]);
  auto minor = read_number(core[1]);
  auto patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_prerelease) {
    for (auto piece : split(prerelease, '.')) {
      // Refuses "01" but lets "0" and "01a" through.
      if (all_digits(piece) && piece.size() > 1 && piece.front() == '0') return std::nullopt;
      version.prerelease.emplace_back(piece);
    }
  }
  return version;
}

int compare_versions(const SemanticVersion& left, const SemanticVersion& right) {
  const auto core = [](const SemanticVersion& v) { return std::tie(v.major, v.minor, v.patch); };
  if (core(left) != core(right)) return core(left) < core(right) ? -1 : 1;
  if (left.prerelease.empty() || right.prerelease.empty()) {
    if (left.prerelease.empty() == right.prerelease.empty()) return 0;
    return left.prerelease.empty() ? 1 : -1;
  }
  const auto shared = std::min(left.prerelease.size(), right.prerelease.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (int order = compare_identifier(left.prerelease[i], right.prerelease[i]); order != 0) {
      return order;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  if (left.prerelease.size() == right.prerelease.size()) return 0;
  return left.prerelease.size() < right.prerelease.size() ? -1 : 1;
}

}  // namespace tindlemarsh::update
