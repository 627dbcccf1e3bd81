/*
 * Checks read_manifest and is_rfc3339_date_time on texts written in the tests, without files or
 * network. Accepted manifests are compared field by field. Refused ones run as a parameterized
 * suite in which each case pairs a body with the error kind it must give. The date-time test goes
 * through one list of accepted and one of refused texts.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace tindlemarsh::update {
namespace {

using Kind = UpdateError::Kind;

// The manifests below spell this key out, so a change here must be made in them too.
constexpr const char* kPlatform = "linux-x86_64";

TEST(ManifestTest, ReadsThisPlatformsRelease) {
  // Holds another platform's entry and an unknown member at both the top level and inside the
  // entry. None of them may disturb the result.
  const auto manifest = read_manifest(R"({
    "version": "0.2.0",
    "notes": "Faster start.",
    "pub_date": "2025-02-01T09:30:00.125Z",
    "platforms": {
      "windows-x86_64": {"url": "https://downloads.example/setup.msi", "signature": "c2lnIQ=="},
      "linux-x86_64": {"url": "https://downloads.example/tindlemarsh", "signature": "c2ln",
                       "extra": 1}
    },
    "extra": true
  })",
                                      kPlatform);
  ASSERT_TRUE(manifest) << manifest.error().display_text();
  EXPECT_EQ(manifest->version, "0.2.0");
  // Shows that the version text was also parsed into its numeric parts.
  EXPECT_EQ(manifest->semantic_version.minor, 2u);
  EXPECT_EQ(manifest->notes, "Faster start.");
  EXPECT_EQ(manifest->pub_date, "2025-02-01T09:30:00.125Z");
  EXPECT_EQ(manifest->url, "https://downloads.example/tindlemarsh");
  EXPECT_EQ(manifest->signature, "c2ln");
}

TEST(ManifestTest, NotesAndDateMayBeNullOrMissing) {
  const char* platforms =
      R"("platforms": {"linux-x86_64": {"url": "https://h/x", "signature": "s"}})";
  // The first round leaves both members out and the second sets them to null. The second text ends
  // with a comma, so the joined manifest stays valid JSON.
  for (const std::string fields : {"", R"("notes": null, "pub_date": null,)"}) {
    const auto manifest =
        read_manifest("{" + fields + R"("version": "1.0.0", )" + platforms + "}", kPlatform);
    ASSERT_TRUE(manifest) << fields;
    EXPECT_EQ(manifest->notes, std::nullopt);
    EXPECT_EQ(manifest->pub_date, std::nullopt);
  }
}

// One refused manifest. `name` becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct Refusal {
  const char* name;
  std::string body;
  Kind kind;
};

class ManifestRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ManifestRefusalTest, RefusesWithTheFixedError) {
  const auto manifest = read_manifest(GetParam().body, kPlatform);
  // Must stop the test here, since only a refusal has an error to inspect.
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().kind(), GetParam().kind);
}

// Pastes its arguments in as raw JSON: `version` needs its own quotes to be text, and `extra` must
// be empty or start with a comma. A version of 1 gives {"version": 1, "platforms": ...}, which is
// valid JSON with a number where text is due.
std::string manifest_with(const std::string& version, const std::string& extra,
                          const std::string& entry) {
  return R"({"version": )" + version + extra + R"(, "platforms": {"linux-x86_64": )" + entry + "}}";
}

// A complete entry, so a case that uses it is refused for some other reason.
const std::string kEntry = R"({"url": "https://h/x", "signature": "s"})";

// LacksThisPlatform is the one case that expects NoReleaseForPlatform: its manifest is well formed
// and merely has no entry for kPlatform. TrailingText is a valid manifest plus one character,
// which shows that the whole body must be JSON and not just its start.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRefusalTest,
    ::testing::Values(
        Refusal{"NotJson", "<html>Moved</html>", Kind::InvalidManifest},
        Refusal{"Empty", "", Kind::InvalidManifest},
        Refusal{"TrailingText", manifest_with(R"("1.0.0")", "", kEntry) + "x",
                Kind::InvalidManifest},
        Refusal{"Array", "[]", Kind::InvalidManifest},
        Refusal{"NoVersion", R"({"platforms": {"linux-x86_64": )" + kEntry + "}}",
                Kind::InvalidManifest},
        Refusal{"NumericVersion", manifest_with("1", "", kEntry), Kind::InvalidManifest},
        Refusal{"VersionNotSemantic", manifest_with(R"("1.0")", "", kEntry), Kind::InvalidManifest},
        Refusal{"NotesNotText", manifest_with(R"("1.0.0")", R"(, "notes": ["a"])", kEntry),
                Kind::InvalidManifest},
        Refusal{"DateNotText", manifest_with(R"("1.0.0")", R"(, "pub_date": 1700000000)", kEntry),
                Kind::InvalidManifest},
        Refusal{"DateNotAnInstant",
                manifest_with(R"("1.0.0")", R"(, "pub_date": "next Tuesday")", kEntry),
                Kind::InvalidManifest},
        Refusal{"NoPlatforms", R"({"version": "1.0.0"})", Kind::InvalidManifest},
        Refusal{"PlatformsNotObject", R"({"version": "1.0.0", "platforms": []})",
                Kind::InvalidManifest},
        Refusal{"LacksThisPlatform",
                R"({"version": "1.0.0", "platforms": {"windows-x86_64": )" + kEntry + "}}",
                Kind::NoReleaseForPlatform},
        Refusal{"EntryNotObject", manifest_with(R"("1.0.0")", "", R"("https://h/x")"),
                Kind::InvalidManifest},
        Refusal{"NoUrl", manifest_with(R"("1.0.0")", "", R"({"signature": "s"})"),
                Kind::InvalidManifest},
        Refusal{"PlainHttpUrl",
                manifest_with(R"("1.0.0")", "", R"({"url": "http://h/x", "signature": "s"})"),
                Kind::InvalidManifest},
        Refusal{"NoSignature", manifest_with(R"("1.0.0")", "", R"({"url": "https://h/x"})"),
                Kind::InvalidManifest},
        Refusal{"EmptySignature",
                manifest_with(R"("1.0.0")", "", R"({"url": "https://h/x", "signature": ""})"),
                Kind::InvalidManifest}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestTest, ReadsRfc3339DateTimes) {
  // Covers lower-case separators, a leap day with second 60, fractions of one and six digits, and
  // offsets of both signs.
  for (const char* text : {"2025-02-01T09:30:00Z", "2025-02-01t09:30:00z", "2024-02-29T23:59:60Z",
                           "2025-02-01T09:30:00.1+01:00", "2025-02-01T09:30:00.123456-05:30"}) {
    EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  }
  // Each text breaks one rule. Among them are a missing zone, February 29 in 2025, which is no
  // leap year, a point without digits, an offset without its colon, a trailing space and an offset
  // hour of 24.
  for (const char* text :
       {"", "2025-02-01", "2025-02-01T09:30:00", "2025-02-01 09:30:00Z", "2025-13-01T09:30:00Z",
        "2025-02-29T09:30:00Z", "2025-02-01T24:00:00Z", "2025-02-01T09:60:00Z",
        "2025-02-01T09:30:00.Z", "2025-02-01T09:30:00+0100", "2025-02-01T09:30:00Z ",
        "2025-02-01T09:30:00+24:00"}) {
    EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
  }
}

}  // namespace
}  // namespace tindlemarsh::update
