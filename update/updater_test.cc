// The updater's decisions, on every system: the channel answers through a scripted transport,
// the signatures are the ones minisign made when the tests were built
// (make_signature_fixtures.sh), and the install step is a stand-in, as the real one on Windows
// ends the process.

#include "update/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosted/scripted_transport.h"
#include "platform/test_support.h"
#include "support/base64.h"
#include "update/updater_commands.h"

namespace tindlemarsh::update {
namespace {

using hosted::testing::ScriptedTransport;
using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using Kind = UpdateError::Kind;

// The scripted transport is asked by address, so two distinct addresses let a test tell a check of
// the channel from a fetch of the release.
constexpr const char* kEndpoint = "https://updates.example/desktop/stable-latest.json";
constexpr const char* kReleaseUrl = "https://updates.example/releases/tindlemarsh-0.2.0";
using Reply = ScriptedTransport::Reply;

// SIGNATURE_FIXTURES is a folder path supplied by the build, so the fixtures must exist before
// these tests run.
std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(SIGNATURE_FIXTURES) / name);
}

// A folder that does not exist counts as empty, so a test can list the download folder before
// anything has created it. The names are sorted because a directory iterator promises no order,
// and the lists are compared whole.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the install step was handed: the program file to replace and the release's bytes.
struct Installed {
  std::filesystem::path executable;
  std::string release;
  // Whole vectors of installs are compared at once, which checks the number, the order and the
  // content of the calls together.
  friend bool operator==(const Installed&, const Installed&) = default;
};
// gtest finds this by argument lookup and uses it in failure messages; the size stands in for the
// bytes, which would be unreadable there.
void PrintTo(const Installed& installed, std::ostream* out) {
  *out << installed.executable << " <- " << installed.release.size() << " bytes";
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Each call builds a fresh value, so a test can alter its copy without touching another updater.
  // The install step captures the fixture, which outlives the updaters because the test bodies own
  // them.
  UpdaterSettings settings() {
    return {.endpoint = kEndpoint,
            .public_key = fixture("key.pub.base64"),
            .current_version = "0.1.2",
            .platform_key = "test-x86_64",
            .executable = program_,
            .download_folder = downloads_,
            .install = [this](const std::filesystem::path& executable,
                              const std::filesystem::path& release) -> UpdateResult<void> {
              // Recorded before the failure is looked at, so a refused attempt leaves an entry
              // too. The release is read here, while its file still exists.
              installed_.push_back({executable, read_file(release)});
              if (install_failure_) return update_error(*install_failure_);
              return {};
            }};
  }

  // Takes the signature as plain minisign text and encodes it, as the manifest carries base64.
  // Naming another platform gives a manifest that is valid but has nothing for the platform in
  // settings().
  std::string manifest(const std::string& version, const std::string& signature_file,
                       const std::string& platform = "test-x86_64") const {
    // The nested braces form objects keyed by platform, then by field; nlohmann reads a list of
    // pairs that start with a string as an object.
    return nlohmann::json{
        {"version", version},
        {"notes", "Faster start."},
        {"pub_date", "2025-02-01T09:30:00.000Z"},
        {"platforms",
         {{platform,
           {{"url", kReleaseUrl}, {"signature", support::encode_base64(signature_file)}}}}}}
        .dump();
  }

  // The channel offers `release`, signed by `signature_file`, as 0.2.0.
  void offer(const std::string& signature_file, Reply release) {
    // Tests call this repeatedly on one transport and count on the newest answer for an address
    // being the one served.
    transport_.answer(kEndpoint, {200, manifest("0.2.0", signature_file)});
    transport_.answer(kReleaseUrl, std::move(release));
  }
  void offer_release() { offer(fixture("release-prehashed.minisig"), {200, release_}); }

  // Nothing installed and no release file kept.
  void expect_untouched() const {
    // The folder is checked as well as the install step, so a refused release may not linger on
    // disk for a later install.
    EXPECT_EQ(installed_, std::vector<Installed>{});
    EXPECT_EQ(names_in(downloads_), std::vector<std::string>{});
  }

  // How often the release file itself was asked for.
  std::size_t release_requests() const {
    std::size_t count = 0;
    // The comparison adds 1 or 0. The transport keeps its requests for the whole test, so a test
    // that fetches in several rounds has to compare the count before and after.
    for (const auto& request : transport_.requests()) count += request.url == kReleaseUrl;
    return count;
  }

  ScriptedTransport transport_;
  TemporaryFolder folder_;
  // Members are initialized in the order they are declared, so both paths must stay below folder_,
  // from which they are built.
  const std::filesystem::path program_ = folder_.path() / "tindlemarsh-desktop";
  const std::filesystem::path downloads_ = folder_.path() / "updates";
  const std::string release_ = fixture("release.bin");
  std::vector<Installed> installed_;
  // While this holds a value, the install step fails with that kind; once reset, it succeeds
  // again.
  std::optional<Kind> install_failure_;
};

TEST_F(UpdaterTest, FindsInstallsAndReportsANewerSignedRelease) {
  // Minisign has two signature forms: the prehashed one signs a BLAKE2b hash of the file, the
  // legacy one signs the file itself. Both must lead to the same install.
  for (const char* form : {"release-prehashed.minisig", "release-legacy.minisig"}) {
    SCOPED_TRACE(form);
    // Both passes share one fixture, so the first pass's entry would otherwise break the
    // comparison in the second.
    installed_.clear();
    offer(fixture(form), {200, release_});
    Updater updater(transport_, settings());

    const auto found = updater.check();
    ASSERT_TRUE(found) << found.error().display_text();
    // A check answers on two levels: the outer result says whether the channel could be read, the
    // inner optional whether it offers something newer. Hence the double dereference below.
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, (UpdateInfo{"0.2.0", "0.1.2", "2025-02-01T09:30:00.000Z", "Faster start."}));

    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_TRUE(installed) << installed.error().display_text();
    EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}}));
  }
}

TEST_F(UpdaterTest, DownloadThenInstallInTwoSteps) {
  offer_release();
  Updater updater(transport_, settings());
  ASSERT_TRUE(updater.check());
  // The check has found 0.2.0, but its file has not been fetched, so the error is about the
  // download and not about a missing check.
  const auto early = updater.install("0.2.0");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind(), Kind::NotDownloaded);

  ASSERT_TRUE(updater.download("0.2.0"));
  // Downloading alone must leave the install step uncalled and only put one file in the folder.
  EXPECT_EQ(installed_, std::vector<Installed>{});
  EXPECT_EQ(names_in(downloads_).size(), 1u);
  ASSERT_TRUE(updater.install("0.2.0"));
  EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}}));
}

TEST_F(UpdaterTest, AnInstallStepThatFailsGivesItsTextAndKeepsTheReleaseForAnotherTry) {
  offer_release();
  Updater updater(transport_, settings());
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download("0.2.0"));
  // Set only after the download has succeeded, so the failure can come from nowhere but the
  // install step.
  install_failure_ = Kind::InstallFolderNotWritable;
  // This goes through the command layer because the text is what the page receives; the direct
  // call would give the error's kind.
  const auto refused =
      run_updater_command(updater, "plugin:updater|install", {{"version", "0.2.0"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The program's folder is not writable, so the update cannot be installed.");

  install_failure_.reset();
  // No second download comes between the attempts, so this passes only if the refused install left
  // the verified file in place.
  ASSERT_TRUE(updater.install("0.2.0"));
  EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}, {program_, release_}}));
}

TEST_F(UpdaterTest, FindsNothingWhenTheReleaseIsNotNewer) {
  const auto signature = fixture("release-prehashed.minisig");
  // The running version is 0.1.2. The first candidate equals it, the next two are lower,
  // "0.1.2-rc.1" ranks below its own release, and "0.1.2+rebuild" compares equal because build
  // metadata does not count.
  for (const char* version : {"0.1.2", "0.1.1", "0.0.9", "0.1.2-rc.1", "0.1.2+rebuild"}) {
    transport_.answer(kEndpoint, {200, manifest(version, signature)});
    Updater updater(transport_, settings());
    const auto found = updater.check();
    ASSERT_TRUE(found) << version;
    // The result holds a value, but the optional inside is empty: nothing newer is a normal answer
    // and not an error.
    EXPECT_FALSE(*found) << version;
  }
  // A 204 carries no manifest at all and must read the same way as a manifest with nothing newer.
  transport_.answer(kEndpoint, {204, ""});
  Updater updater(transport_, settings());
  const auto found = updater.check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

// What an install can reach depends on the checks before it: each case runs its checks against
// the channel's answers, then one install step, which installs the release or fails with its text.
struct CheckThenInstall {
  const char* name;
  // The manifest's answer to each check, and whether that check succeeds.
  std::vector<std::pair<std::optional<Reply>, bool>> checks;
  // The version the page asks for, which need not be the one the channel offered.
  std::string version;
  // Chooses download() over download_and_install(), to show that the same guard stands in front of
  // a plain download.
  bool download_only;
  // The expected error text, or nothing when the install must succeed.
  std::optional<std::string> failure;
};
// gtest names each case by its name rather than its bytes.
void PrintTo(const CheckThenInstall& item, std::ostream* out) { *out << item.name; }

// Joining the fixture with the parameter interface gives the parameterized test both the helpers
// above and GetParam().
class CheckThenInstallTest : public UpdaterTest,
                             public ::testing::WithParamInterface<CheckThenInstall> {};

TEST_P(CheckThenInstallTest, InstallsOnlyWhatTheLastCheckFound) {
  const auto& steps = GetParam();
  // Sets the answers for both addresses up front, so a case without an answer of its own still
  // meets a genuine 0.2.0.
  offer_release();
  Updater updater(transport_, settings());
  for (const auto& [answer, succeeds] : steps.checks) {
    // A case without an answer leaves the previous one in force, which for the first check is the
    // genuine offer.
    if (answer) transport_.answer(kEndpoint, *answer);
    // Only success is compared, not whether a release was found: a 204 succeeds and clears the
    // earlier find, while a 503 fails and keeps it. The difference shows in the install that
    // follows.
    ASSERT_EQ(updater.check().has_value(), succeeds);
  }
  const auto installed = steps.download_only ? updater.download(steps.version)
                                             : updater.download_and_install(steps.version);
  if (steps.failure) {
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().display_text(), *steps.failure);
    // The refusal must come before anything is written, so the download folder has to be empty
    // too.
    expect_untouched();
  } else {
    ASSERT_TRUE(installed) << installed.error().display_text();
    EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}}));
  }
}

// The release offered (0.2.0) is the first check's answer unless a check names another.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckThenInstallTest,
    ::testing::Values(CheckThenInstall{"ACheckThatFindsNothingForgetsTheEarlierRelease",
                                       {{std::nullopt, true}, {Reply{204, ""}, true}},
                                       "0.2.0",
                                       false,
                                       "Check for an update before installing."},
                      CheckThenInstall{"AFailedCheckKeepsTheEarlierRelease",
                                       {{std::nullopt, true}, {Reply{503, "busy"}, false}},
                                       "0.2.0",
                                       false,
                                       std::nullopt},
                      CheckThenInstall{"InstallsOnlyTheReleaseTheLastCheckFound_BeforeAnyCheck",
                                       {},
                                       "0.2.0",
                                       false,
                                       "Check for an update before installing."},
                      CheckThenInstall{"InstallsOnlyTheReleaseTheLastCheckFound_AnotherVersion",
                                       {{std::nullopt, true}},
                                       "0.2.1",
                                       false,
                                       "Check for an update before installing."},
                      CheckThenInstall{
                          "InstallsOnlyTheReleaseTheLastCheckFound_DownloadOfNoVersion",
                          {{std::nullopt, true}},
                          "",
                          true,
                          "Check for an update before installing."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, ACheckFailsWithTheFixedError) {
  struct Case {
    std::string name;
    Reply answer;
    UpdaterSettings settings;
    Kind kind;
  };
  // This manifest would offer a release under the plain settings, so each case that serves it can
  // fail only through the one thing it changes.
  const auto good = manifest("0.2.0", fixture("release-prehashed.minisig"));
  auto http = settings();
  // Swaps the first five characters, "https", for "http" and leaves "://" and the rest of the
  // address as they were.
  http.endpoint.replace(0, 5, "http");
  auto other_path = settings();
  other_path.endpoint = "https://updates.example/desktop/beta-latest.json";
  auto no_key = settings();
  no_key.public_key.clear();
  auto bad_key = settings();
  // This decodes as base64, so the failure comes from reading the decoded text as a key.
  bad_key.public_key = support::encode_base64("untrusted comment: x\nnot a key\n");
  auto for_every_user = settings();
  for_every_user.installed_for_every_user = true;
  // The oversized answer puts 2 << 20 (2,097,152) spaces before a good manifest. Leading spaces
  // are legal JSON, so only its size can refuse it. Likewise the 500 and the broken connection
  // carry a good body, which must not be read.
  const std::vector<Case> cases = {
      {"unreachable", {200, good, "connection refused"}, settings(), Kind::ChannelUnreachable},
      {"manifest over its size bound",
       {200, std::string(2 << 20, ' ') + good},
       settings(),
       Kind::ChannelUnreachable},
      {"not found", {404, "missing"}, settings(), Kind::ChannelRefused},
      {"server error", {500, good}, settings(), Kind::ChannelRefused},
      {"not JSON", {200, "<html>maintenance</html>"}, settings(), Kind::InvalidManifest},
      {"lacks this platform",
       {200, manifest("0.2.0", fixture("release-prehashed.minisig"), "windows-x86_64")},
       settings(),
       Kind::NoReleaseForPlatform},
      {"plain http endpoint", {200, good}, http, Kind::NotConfigured},
      {"endpoint of another channel", {200, good}, other_path, Kind::NotConfigured},
      {"no public key", {200, good}, no_key, Kind::NotConfigured},
      {"unreadable public key", {200, good}, bad_key, Kind::NotConfigured},
      {"installed for every user", {200, good}, for_every_user, Kind::NotConfigured},
  };
  for (const auto& [name, answer, case_settings, kind] : cases) {
    // Answers are placed at kEndpoint even for the two settings that name another address. A
    // request to either of those would show up in the address comparison after the loop.
    transport_.answer(kEndpoint, answer);
    Updater updater(transport_, case_settings);
    const auto found = updater.check();
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error().kind(), kind) << name;
  }
  // Not one of them got as far as the release file.
  for (const auto& request : transport_.requests()) EXPECT_EQ(request.url, kEndpoint);
  expect_untouched();
}

TEST_F(UpdaterTest, NeverInstallsAReleaseWhoseSignatureDoesNotHold) {
  std::string altered = release_;
  // Flips a single bit and keeps the length, so a size comparison could not notice the change. The
  // fixture must be longer than 30 bytes.
  altered[30] ^= 0x01;
  const auto good = fixture("release-prehashed.minisig");
  std::string altered_comment = good;
  // The replacement has the same seven characters' length and touches only the signed comment. The
  // fixture must contain " 0.2.0 "; otherwise find gives npos and replace throws.
  altered_comment.replace(altered_comment.find(" 0.2.0 "), 7, " 0.2.1 ");

  // A signature that cannot hold whatever the file is refuses before the file is fetched.
  struct Case {
    std::string name;
    std::string served;
    std::string signature_file;
    // Whether the release is expected to be requested before the refusal.
    bool fetched;
  };
  // The cases marked true have a signature that is acceptable on its own, and only the served
  // bytes disprove it. The others fail on the signature text, the key or the signed comment, none
  // of which needs the file.
  const std::vector<Case> cases = {
      {"wrong key", release_, fixture("other.minisig"), false},
      {"wrong key, legacy form", release_, fixture("other-legacy.minisig"), false},
      {"altered byte", altered, good, true},
      {"altered byte, legacy form", altered, fixture("release-legacy.minisig"), true},
      {"truncated file", release_.substr(0, release_.size() - 1), good, true},
      {"signature for another file", release_, fixture("release-of-another-file.minisig"), true},
      {"malformed signature text", release_, "untrusted comment: x\nnot a signature\n", false},
      {"signature text cut short", release_, good.substr(0, good.size() / 2), false},
      {"altered trusted comment", release_, altered_comment, false},
  };
  for (const auto& [name, served, signature_file, fetched] : cases) {
    offer(signature_file, {200, served});
    // Requests pile up across the cases, so each case is judged by the difference.
    const auto requests_before = release_requests();
    Updater updater(transport_, settings());
    // A bad signature does not fail the check: the manifest is still readable and newer. The
    // signature is judged when the release is downloaded.
    ASSERT_TRUE(updater.check()) << name;
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().kind(), Kind::InvalidSignature) << name;
    EXPECT_EQ(release_requests() - requests_before, fetched ? 1u : 0u) << name;
    // Nor can a later install step reach what the download refused.
    EXPECT_EQ(updater.install("0.2.0").error().kind(), Kind::NotDownloaded) << name;
    // For the fetched cases this also shows that the bytes that failed verification were removed
    // from the folder.
    expect_untouched();
  }

  // A signature field that is not base64 text at all.
  transport_.answer(
      kEndpoint,
      {200,
       nlohmann::json{{"version", "0.2.0"},
                      {"platforms", {{"test-x86_64", {{"url", kReleaseUrl}, {"signature", good}}}}}}
           .dump()});
  // The manifest above is written out by hand because manifest() would encode the signature. Here
  // the field holds the raw minisign text, whose spaces and line breaks are not base64.
  Updater updater(transport_, settings());
  // The check still finds the release, although the manifest has no notes or date; the unreadable
  // signature comes to light at the download.
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.download_and_install("0.2.0").error().kind(), Kind::InvalidSignature);
  expect_untouched();
}

TEST_F(UpdaterTest, InstallsOnlyTheVersionAndPlatformItsSignatureNames) {
  // Each release is genuine, signed by our key, and the manifest offers it as 0.2.0 for this
  // platform; only the signed trusted comment tells what it really is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an older release offered as newer", "signed-as-0.1.0.minisig"},
      {"the running release offered as newer", "signed-as-0.1.2.minisig"},
      {"a later release offered under another version", "signed-as-0.3.0.minisig"},
      {"the same version with other build metadata", "signed-as-0.2.0+rebuild.minisig"},
      {"another platform's release", "signed-for-windows-x86_64.minisig"},
      {"a comment that names no release", "prehashed.minisig"},
  };
  // Ordering alone would miss some of these: 0.2.0 and "0.2.0+rebuild" compare equal by
  // precedence, yet the signature for one must not serve for the other. Accepting the older ones
  // would let the channel move a program back to an earlier release.
  for (const auto& [name, signature_file] : cases) {
    offer(fixture(signature_file), {200, release_});
    Updater updater(transport_, settings());
    ASSERT_TRUE(updater.check()) << name;
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().display_text(), "The signed update could not be installed.")
        << name;
    // The absolute count works here, unlike in the test above, because no case may fetch the file
    // even once.
    EXPECT_EQ(release_requests(), 0u) << name;
    EXPECT_EQ(updater.install("0.2.0").error().kind(), Kind::NotDownloaded) << name;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, ADownloadThatFailsInstallsNothingAndLeavesNoFile) {
  // Each case pairs a reply with its own bound. The failed transfer delivers the whole release
  // along with an error, so complete bytes must not excuse a failed transfer. The last one is a
  // good reply that is a single byte too long.
  const struct {
    const char* name;
    Reply release;
    std::size_t limit;
  } cases[] = {
      {"not found", {404, "missing"}, release_.size()},
      {"transfer failed", {200, release_, "reset"}, release_.size()},
      {"one byte past the bound", {200, release_}, release_.size() - 1},
  };
  // Checks, then downloads and installs 0.2.0 with releases bound at `limit`: what failed, if any.
  const auto install_within = [&](std::size_t limit) -> std::optional<Kind> {
    auto bounded = settings();
    bounded.release_limit = limit;
    Updater updater(transport_, bounded);
    // A failed check is returned as its own kind, so it cannot pass for the DownloadFailed that
    // the cases expect.
    if (const auto found = updater.check(); !found) return found.error().kind();
    const auto installed = updater.download_and_install("0.2.0");
    // The explicit optional is needed because nullopt and a bare Kind have no common type for the
    // conditional to take.
    return installed ? std::nullopt : std::optional(installed.error().kind());
  };
  for (const auto& [name, release, limit] : cases) {
    offer(fixture("release-prehashed.minisig"), release);
    EXPECT_EQ(install_within(limit), Kind::DownloadFailed) << name;
    expect_untouched();
  }
  // At the bound exactly, the release arrives whole.
  offer_release();
  EXPECT_EQ(install_within(release_.size()), std::nullopt);
  // A single entry, so none of the three failed rounds before it reached the install step.
  EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}}));
}

TEST_F(UpdaterTest, KeepsOnlyTheVerifiedReleaseItWroteAndNothingPastItsUse) {
  // What an earlier run left: a download cut off, a release kept for an installer.
  std::filesystem::create_directories(downloads_);
  write_file(downloads_ / "tindlemarsh-release-1c0e.part", "half a rele");
  // Holds the complete genuine release, yet must go as well: a file from an earlier run is dropped
  // whatever its content is, as this updater did not verify it.
  write_file(downloads_ / "tindlemarsh-release-77aa.part", release_);
  // Does not carry the release file's name pattern, so the sweep has to leave it alone.
  write_file(downloads_ / "notes.txt", "not ours");
  offer_release();
  // Held by pointer so that the test can end the updater's life with reset() and then look at the
  // folder.
  auto updater = std::make_unique<Updater>(transport_, settings());
  // No check has been made yet, so the constructor alone did the clearing.
  EXPECT_EQ(names_in(downloads_), std::vector<std::string>{"notes.txt"});
  // Taken away so that the listings below count only what the updater writes.
  std::filesystem::remove(downloads_ / "notes.txt");

  ASSERT_TRUE(updater->check());
  ASSERT_TRUE(updater->download("0.2.0"));
  auto kept = names_in(downloads_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(downloads_ / kept[0]), release_);
  // A second download replaces the first.
  ASSERT_TRUE(updater->download("0.2.0"));
  ASSERT_EQ(names_in(downloads_).size(), 1u);
  // The name changes with each download, and the count above is still one, so the first file was
  // deleted and not written over.
  EXPECT_NE(names_in(downloads_), kept);
  kept = names_in(downloads_);
  // Installing keeps it, so that installing again stays possible.
  ASSERT_TRUE(updater->install("0.2.0"));
  EXPECT_EQ(names_in(downloads_), kept);

  // A check that finds nothing newer lets it go, and so does the updater's end.
  transport_.answer(kEndpoint, {204, ""});
  // Succeeds while finding nothing, and forgetting the release has to take its file along.
  ASSERT_TRUE(updater->check());
  EXPECT_EQ(names_in(downloads_), std::vector<std::string>{});
  offer_release();
  ASSERT_TRUE(updater->check());
  ASSERT_TRUE(updater->download("0.2.0"));
  EXPECT_EQ(names_in(downloads_).size(), 1u);
  // Runs the destructor while a verified release is still held.
  updater.reset();
  EXPECT_EQ(names_in(downloads_), std::vector<std::string>{});
}

TEST_F(UpdaterTest, CommandsAnswerAsThePageExpects) {
  offer_release();
  Updater updater(transport_, settings());
  // Keeps one updater behind every command, so what one command finds or downloads is there for
  // the next, as it is for the page.
  const auto run = [&](const char* command, const nlohmann::json& arguments) {
    return run_updater_command(updater, command, arguments);
  };

  const auto checked = run("plugin:updater|check", nlohmann::json::object());
  ASSERT_TRUE(checked) << checked.error();
  // The page's names differ from the manifest's: pub_date arrives as date and notes as body.
  EXPECT_EQ(*checked, nlohmann::json::parse(R"({"version": "0.2.0", "currentVersion": "0.1.2",
      "date": "2025-02-01T09:30:00.000Z", "body": "Faster start."})"));

  // No version, a version that is a number, and arguments that are not an object: each is answered
  // like a version no check has found, without an exception from the JSON library.
  for (const auto& arguments :
       {nlohmann::json::object(), nlohmann::json{{"version", 2}}, nlohmann::json("0.2.0")}) {
    const auto refused = run("plugin:updater|download_and_install", arguments);
    ASSERT_FALSE(refused) << arguments;
    EXPECT_EQ(refused.error(), "Check for an update before installing.");
  }
  // With a proper version the check's find is recognized, so the text moves on to the missing
  // download.
  EXPECT_EQ(run("plugin:updater|install", {{"version", "0.2.0"}}).error(),
            "Download the update before installing it.");
  // A command that succeeds with nothing to report answers JSON null.
  EXPECT_EQ(run("plugin:updater|download", {{"version", "0.2.0"}}), nlohmann::json(nullptr));
  EXPECT_EQ(installed_, std::vector<Installed>{});
  EXPECT_EQ(names_in(downloads_).size(), 1u);
  EXPECT_EQ(run("plugin:updater|install", {{"version", "0.2.0"}}), nlohmann::json(nullptr));
  EXPECT_EQ(installed_, (std::vector<Installed>{{program_, release_}}));

  // The whole sequence works again after a finished install without a new check, since the find is
  // still held.
  EXPECT_EQ(run("plugin:updater|download_and_install", {{"version", "0.2.0"}}),
            nlohmann::json(nullptr));
  EXPECT_EQ(installed_.size(), 2u);

  transport_.answer(kEndpoint, {204, ""});
  // Null here means no update. The empty braces pass a null value as arguments, which the check
  // accepts because it needs none.
  EXPECT_EQ(run("plugin:updater|check", {}), nlohmann::json(nullptr));
  transport_.answer(kEndpoint, {200, "not json"});
  EXPECT_EQ(run("plugin:updater|check", {}).error(), "The update manifest could not be read.");
  // An unknown name is an error that repeats the full command, even when it has the updater's
  // prefix.
  EXPECT_EQ(run("plugin:updater|exit", {}).error(), "Command plugin:updater|exit not found");
}

TEST(UpdaterCommandsTest, KnowsTheFourUpdaterNames) {
  for (const char* name : {"plugin:updater|check", "plugin:updater|download",
                           "plugin:updater|install", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(is_updater_command(name)) << name;
  }
  // Names must match in full and in case: the bare prefix, a capital letter, another plugin's
  // commands and a name without its prefix are all refused.
  for (const char* name : {"plugin:updater|", "plugin:updater|Check", "plugin:process|restart",
                           "plugin:process|exit", "check", "get_runtime_snapshot"}) {
    EXPECT_FALSE(is_updater_command(name)) << name;
  }
}

TEST(UpdaterCommandsTest, UpdateInfoHasNullsForWhatIsAbsent) {
  // Absent fields stay in the object as null, so the page can rely on all four keys.
  EXPECT_EQ(to_json(UpdateInfo{"0.2.0", "0.1.2", std::nullopt, std::nullopt}),
            nlohmann::json::parse(
                R"({"version": "0.2.0", "currentVersion": "0.1.2", "date": null, "body": null})"));
}

TEST(ChannelConfigurationTest, CarriesTheBuildSettings) {
  const auto configuration = channel_configuration();
  const auto settings = built_in_updater_settings();
  EXPECT_EQ(configuration["windows"], nlohmann::json::parse(R"({"installMode": "passive"})"));
  EXPECT_EQ(configuration["pubkey"], settings.public_key);
  // A build may be made without an endpoint. The list is then empty, and the key is not required
  // to parse.
  if (settings.endpoint.empty()) {
    EXPECT_EQ(configuration["endpoints"], nlohmann::json::array());
  } else {
    EXPECT_EQ(configuration["endpoints"], nlohmann::json::array({settings.endpoint}));
    EXPECT_TRUE(parse_public_key(settings.public_key)) << "the built-in key does not read";
  }
  // Written out here, so it has to change together with the version the build sets.
  EXPECT_EQ(settings.current_version, "0.1.2");
  EXPECT_EQ(settings.platform_key, THIS_PLATFORM_KEY);
  // This test program is what the update would replace, named as it is now.
  EXPECT_TRUE(std::filesystem::equivalent(settings.executable, THIS_TEST_PROGRAM));
}

}  // namespace
}  // namespace tindlemarsh::update
