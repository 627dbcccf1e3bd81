// A release manifest as the release channel serves it, read for this platform.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/invariant.h"
#include "platform/app_version.h"
#include "update/manifest.h"

namespace {

using tindlemarsh::fuzz::require;
namespace update = tindlemarsh::update;

// The same key reads the input and writes it back below; with two different keys the second read
// would find no release for this platform.
constexpr std::string_view kPlatformKey = "linux-x86_64";

// The manifest the channel would serve for exactly this release.
std::string written(const update::ReleaseManifest& manifest) {
  // nlohmann turns a list of pairs that each start with a string into an object, so the doubled
  // braces give {"platforms":{"linux-x86_64":{"url":...,"signature":...}}} and not nested arrays.
  nlohmann::json json = {
      {"version", manifest.version},
      {"platforms", {{kPlatformKey, {{"url", manifest.url}, {"signature", manifest.signature}}}}},
  };
  // An absent optional is left out of the text instead of being written as null.
  if (manifest.notes) json["notes"] = *manifest.notes;
  if (manifest.pub_date) json["pub_date"] = *manifest.pub_date;
  return json.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto manifest = update::read_manifest(body, kPlatformKey);
  if (!manifest) {
    // Refusal is the normal outcome for most fuzzed bytes, but an error of another kind still
    // aborts.
    const auto kind = manifest.error().kind();
    require(kind == update::UpdateError::Kind::InvalidManifest ||
                kind == update::UpdateError::Kind::NoReleaseForPlatform,
            "a refused manifest is invalid or has no release for this platform");
    return 0;
  }

  // The scheme alone is 8 characters, so the size check asks for at least one more after it.
  require(manifest->url.starts_with("https://") && manifest->url.size() > 8,
          "a release comes over HTTPS");
  require(!manifest->signature.empty(), "a release has a signature");
  require(!manifest->pub_date || update::is_rfc3339_date_time(*manifest->pub_date),
          "a publication date is an RFC 3339 date-time");

  // The version decides whether to install: its reading must agree with itself and order
  // consistently against the running version.
  const auto reread = update::parse_semantic_version(manifest->version);
  // reread is tested first because the comparison dereferences it.
  require(reread && update::compare_versions(*reread, manifest->semantic_version) == 0,
          "the version reads the same twice");
  const auto running = update::parse_semantic_version(tindlemarsh::platform::app_version());
  require(running.has_value(), "the running version is a semantic version");
  // If one direction gives 1, the other must give -1; equal versions give 0 both ways.
  require(update::compare_versions(manifest->semantic_version, *running) ==
              -update::compare_versions(*running, manifest->semantic_version),
          "version order is antisymmetric");

  // Fields are compared, not text, since the input may differ from the written form in spacing or
  // member order.
  const auto again = update::read_manifest(written(*manifest), kPlatformKey);
  require(again && again->version == manifest->version && again->notes == manifest->notes &&
              again->pub_date == manifest->pub_date && again->url == manifest->url &&
              again->signature == manifest->signature,
          "an accepted manifest reads back from its written form");
  return 0;
}
