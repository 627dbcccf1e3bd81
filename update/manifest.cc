/*
 * Turns the JSON text of a release manifest into a ReleaseManifest for one platform. read_manifest
 * parses without exceptions, then checks the version, the optional texts, the date and the
 * platform entry in that order and stops at the first failure. Malformed input gives
 * InvalidManifest, while a platforms object that lacks the wanted key gives NoReleaseForPlatform.
 * The date check works on fixed positions in the text and also stands alone as a public function.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace tindlemarsh::update {
namespace {

using Json = nlohmann::json;

// Reads exactly `count` decimal digits, so signs and spaces are refused. After a failure `value`
// may hold a partial number and must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must already be 1 to 12, as it indexes the table. The leap rule makes 2024 and 2000 leap
// years, but not 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Text or null (absent) when present; anything else makes the manifest unreadable.
bool optional_text(const Json& object, const char* name, std::optional<std::string>& out) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  // Only real text is stored. For an absent or null member `out` keeps its empty state.
  out = found->get<std::string>();
  return true;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The size test must come before the single characters are indexed. The shortest accepted text
  // has 20: 19 up to the seconds and a "Z".
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return false;
  }
  // The month range is tested before days_in_month relies on it. Second 60 admits a leap second,
  // at whatever hour and minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return false;
  }
  // Empty when the fraction runs to the end of the text, as in "09:30:00.5", which is then refused
  // for lack of a zone.
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") return true;
  int zone_hour, zone_minute;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, zone_hour) &&
         zone[3] == ':' && digits(zone, 4, 2, zone_minute) && zone_hour <= 23 && zone_minute <= 59;
}

UpdateResult<ReleaseManifest> read_manifest(std::string_view body, std::string_view platform_key) {
  const auto invalid = update_error(UpdateError::Kind::InvalidManifest);
  // Unparsable text gives a discarded value, which is not an object and so fails the next check.
  const Json document = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return invalid;

  ReleaseManifest manifest;
  const auto version = document.find("version");
  if (version == document.end() || !version->is_string()) return invalid;
  manifest.version = version->get<std::string>();
  auto semantic = parse_semantic_version(manifest.version);
  if (!semantic) return invalid;
  manifest.semantic_version = std::move(*semantic);

  if (!optional_text(document, "notes", manifest.notes) ||
      !optional_text(document, "pub_date", manifest.pub_date)) {
    return invalid;
  }
  if (manifest.pub_date && !is_rfc3339_date_time(*manifest.pub_date)) return invalid;

  const auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) return invalid;
  const auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end()) return update_error(UpdateError::Kind::NoReleaseForPlatform);
  if (!entry->is_object()) return invalid;
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return invalid;
  }
  manifest.url = url->get<std::string>();
  manifest.signature = signature->get<std::string>();
  // Releases come over HTTPS only; the signature is checked after the download all the same.
  if (!manifest.url.starts_with("https://") || manifest.url.size() == 8 ||
      manifest.signature.empty()) {
    return invalid;
  }
  return manifest;
}

}  // namespace tindlemarsh::update
