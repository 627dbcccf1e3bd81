#include "update/updater.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "support/base64.h"
#include "update/test_support.h"
#include "update/updater_commands.h"

namespace tindlemarsh::update {
namespace {

using hosted::testing::Answer;
using hosted::testing::TestHttpsPeer;
using Kind = UpdateError::Kind;
using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using support::encode_base64;
using testing::folder_entries;
using testing::other_signing_key;
using testing::signing_key;
using testing::SigningKey;

constexpr const char* kManifestPath = "/desktop/stable-latest.json";
constexpr const char* kReleasePath = "/releases/tindlemarsh-desktop-0.2.0";
const std::string kOldProgram = "old program";
// The trusted comment the release tooling writes for the release the tests offer.
const std::string kReleaseComment =
    "tindlemarsh-desktop 0.2.0 linux-x86_64 2025-02-01T09:30:00.000Z";

std::string release_signature(const SigningKey& key, std::string_view content, bool legacy = false,
                              const std::string& trusted_comment = kReleaseComment) {
  return key.sign(content, legacy, trusted_comment);
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program_, kOldProgram);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  UpdaterSettings settings(const std::string& base_url) const {
    return {.endpoint = base_url + kManifestPath,
            .public_key = key_->public_key_text(),
            .current_version = "0.1.2",
            .platform_key = "linux-x86_64",
            .executable = program_,
            .download_folder = downloads_.path() / "updates"};
  }

  std::string manifest(const std::string& version, const std::string& signature_file,
                       const std::string& platform = "linux-x86_64") const {
    return nlohmann::json{{"version", version},
                          {"notes", "Faster start."},
                          {"pub_date", "2025-02-01T09:30:00.000Z"},
                          {"platforms",
                           {{platform,
                             {{"url", peer_.base_url() + kReleasePath},
                              {"signature", encode_base64(signature_file)}}}}}}
        .dump();
  }

  // The channel offers `release`, signed by `signature_file`, as 0.2.0.
  void offer(const std::string& release, const std::string& signature_file) {
    peer_.serve(kManifestPath, {200, manifest("0.2.0", signature_file)});
    peer_.serve(kReleasePath, {200, release});
  }

  // The program as it was, and no release file but the one verified download, if any.
  void expect_untouched(bool release_kept = false) const {
    EXPECT_EQ(read_file(program_), kOldProgram);
    EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"tindlemarsh-desktop"});
    EXPECT_EQ(downloaded_files().size(), release_kept ? 1u : 0u);
  }

  std::vector<std::string> downloaded_files() const {
    const auto folder = downloads_.path() / "updates";
    return std::filesystem::exists(folder) ? folder_entries(folder) : std::vector<std::string>{};
  }

  // How often the release file itself was asked for.
  std::size_t release_requests() const {
    std::size_t count = 0;
    for (const auto& request : peer_.requests()) count += request.path == kReleasePath;
    return count;
  }

  const SigningKey* const key_ = &signing_key();
  const SigningKey* const other_key_ = &other_signing_key();
  TemporaryFolder folder_;
  TemporaryFolder downloads_;
  const std::filesystem::path program_ = folder_.path() / "tindlemarsh-desktop";
  TestHttpsPeer peer_;
  hosted::HttpsClient client_{hosted::testing::test_certificates().authority.string()};
  const std::string release_ = "#!/bin/sh\necho 0.2.0\n" + std::string(100000, '#');
};

TEST_F(UpdaterTest, FindsInstallsAndReportsANewerSignedRelease) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    write_file(program_, kOldProgram);
    offer(release_, release_signature(*key_, release_, legacy));
    Updater updater(client_, settings(peer_.base_url()));

    const auto found = updater.check();
    ASSERT_TRUE(found) << found.error().display_text();
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, (UpdateInfo{"0.2.0", "0.1.2", "2025-02-01T09:30:00.000Z", "Faster start."}));

    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_TRUE(installed) << installed.error().display_text();
    EXPECT_EQ(read_file(program_), release_);
    struct stat status {};
    ::stat(program_.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"tindlemarsh-desktop"});
  }
}

TEST_F(UpdaterTest, DownloadThenInstallInTwoSteps) {
  offer(release_, release_signature(*key_, release_));
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  const auto early = updater.install("0.2.0");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind(), Kind::NotDownloaded);

  ASSERT_TRUE(updater.download("0.2.0"));
  expect_untouched(/*release_kept=*/true);
  ASSERT_TRUE(updater.install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterTest, FindsNothingWhenTheReleaseIsNotNewer) {
  for (const char* version : {"0.1.2", "0.1.1", "0.0.9", "0.1.2-rc.1", "0.1.2+rebuild"}) {
    peer_.serve(kManifestPath, {200, manifest(version, release_signature(*key_, release_))});
    Updater updater(client_, settings(peer_.base_url()));
    const auto found = updater.check();
    ASSERT_TRUE(found) << version;
    EXPECT_FALSE(*found) << version;
  }
  peer_.serve(kManifestPath, {204, ""});
  Updater updater(client_, settings(peer_.base_url()));
  const auto found = updater.check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

// What an install can reach depends on the checks before it: each case runs its checks against
// the channel's answers, then one install step, which installs the release or fails with its text.
struct CheckThenInstall {
  const char* name;
  // The manifest's answer to each check, and whether that check succeeds.
  std::vector<std::pair<std::optional<Answer>, bool>> checks;
  std::string version;
  bool download_only;
  std::optional<std::string> failure;
};
// gtest names each case by its name rather than its bytes.
void PrintTo(const CheckThenInstall& item, std::ostream* out) { *out << item.name; }

class CheckThenInstallTest : public UpdaterTest,
                             public ::testing::WithParamInterface<CheckThenInstall> {};

TEST_P(CheckThenInstallTest, InstallsOnlyWhatTheLastCheckFound) {
  const auto& steps = GetParam();
  offer(release_, release_signature(*key_, release_));
  Updater updater(client_, settings(peer_.base_url()));
  for (const auto& [answer, succeeds] : steps.checks) {
    if (answer) peer_.serve(kManifestPath, *answer);
    ASSERT_EQ(updater.check().has_value(), succeeds);
  }
  const auto installed = steps.download_only ? updater.download(steps.version)
                                             : updater.download_and_install(steps.version);
  if (steps.failure) {
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().display_text(), *steps.failure);
    expect_untouched();
  } else {
    ASSERT_TRUE(installed) << installed.error().display_text();
    EXPECT_EQ(read_file(program_), release_);
  }
}

// The release offered (0.2.0) is the first check's answer unless a check names another.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckThenInstallTest,
    ::testing::Values(CheckThenInstall{"ACheckThatFindsNothingForgetsTheEarlierRelease",
                                       {{std::nullopt, true}, {Answer{204, ""}, true}},
                                       "0.2.0",
                                       false,
                                       "Check for an update before installing."},
                      CheckThenInstall{"AFailedCheckKeepsTheEarlierRelease",
                                       {{std::nullopt, true}, {Answer{503, "busy"}, false}},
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
  TestHttpsPeer untrusted(/*trusted_certificate=*/false);
  untrusted.serve(kManifestPath, {200, manifest("0.2.0", release_signature(*key_, release_))});
  const std::string closed = "https://127.0.0.1:" + std::to_string(hosted::testing::closed_port());

  struct Case {
    std::string name;
    Answer answer;
    UpdaterSettings settings;
    Kind kind;
  };
  const auto good = manifest("0.2.0", release_signature(*key_, release_));
  auto http = settings(peer_.base_url());
  http.endpoint.replace(0, 5, "http");
  auto other_path = settings(peer_.base_url());
  other_path.endpoint = peer_.base_url() + "/desktop/beta-latest.json";
  auto no_key = settings(peer_.base_url());
  no_key.public_key.clear();
  auto bad_key = settings(peer_.base_url());
  bad_key.public_key = encode_base64("untrusted comment: x\nnot a key\n");
  auto for_every_user = settings(peer_.base_url());
  for_every_user.installed_for_every_user = true;
  const std::vector<Case> cases = {
      {"unreachable address", {200, good}, settings(closed), Kind::ChannelUnreachable},
      {"untrusted certificate",
       {200, good},
       settings(untrusted.base_url()),
       Kind::ChannelUnreachable},
      {"answer cut short",
       {200, good, {}, true},
       settings(peer_.base_url()),
       Kind::ChannelUnreachable},
      {"manifest over its size bound",
       {200, std::string(2 << 20, ' ') + good},
       settings(peer_.base_url()),
       Kind::ChannelUnreachable},
      {"not found", {404, "missing"}, settings(peer_.base_url()), Kind::ChannelRefused},
      {"server error", {500, good}, settings(peer_.base_url()), Kind::ChannelRefused},
      {"not JSON",
       {200, "<html>maintenance</html>"},
       settings(peer_.base_url()),
       Kind::InvalidManifest},
      {"lacks this platform",
       {200, manifest("0.2.0", release_signature(*key_, release_), "windows-x86_64")},
       settings(peer_.base_url()),
       Kind::NoReleaseForPlatform},
      {"plain http endpoint", {200, good}, http, Kind::NotConfigured},
      {"endpoint of another channel", {200, good}, other_path, Kind::NotConfigured},
      {"no public key", {200, good}, no_key, Kind::NotConfigured},
      {"unreadable public key", {200, good}, bad_key, Kind::NotConfigured},
      {"installed for every user", {200, good}, for_every_user, Kind::NotConfigured},
  };
  for (const auto& [name, answer, case_settings, kind] : cases) {
    peer_.serve(kManifestPath, answer);
    Updater updater(client_, case_settings);
    const auto found = updater.check();
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error().kind(), kind) << name;
  }
  // Not one of them got as far as the release file.
  for (const auto& request : peer_.requests()) EXPECT_EQ(request.path, kManifestPath);
  expect_untouched();
}

TEST_F(UpdaterTest, NeverInstallsAReleaseWhoseSignatureDoesNotHold) {
  std::string altered = release_;
  altered[30] ^= 0x01;
  const auto good = release_signature(*key_, release_);
  std::string altered_comment = good;
  altered_comment.replace(altered_comment.find(" 0.2.0 "), 7, " 0.2.1 ");

  // A signature that cannot hold whatever the file is refuses before the file is fetched.
  struct Case {
    std::string name;
    std::string served;
    std::string signature_file;
    bool fetched;
  };
  const std::vector<Case> cases = {
      {"wrong key", release_, release_signature(*other_key_, release_), false},
      {"wrong key, legacy form", release_, release_signature(*other_key_, release_, true), false},
      {"altered byte", altered, good, true},
      {"altered byte, legacy form", altered, release_signature(*key_, release_, true), true},
      {"truncated file", release_.substr(0, release_.size() - 1), good, true},
      {"signature for another file", release_, release_signature(*key_, "another file"), true},
      {"malformed signature text", release_, "untrusted comment: x\nnot a signature\n", false},
      {"signature text cut short", release_, good.substr(0, good.size() / 2), false},
      {"altered trusted comment", release_, altered_comment, false},
  };
  for (const auto& [name, served, signature_file, fetched] : cases) {
    offer(served, signature_file);
    const auto requests_before = release_requests();
    Updater updater(client_, settings(peer_.base_url()));
    ASSERT_TRUE(updater.check()) << name;
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().kind(), Kind::InvalidSignature) << name;
    EXPECT_EQ(release_requests() - requests_before, fetched ? 1u : 0u) << name;
    // Nor can a later install step reach what the download refused.
    EXPECT_EQ(updater.install("0.2.0").error().kind(), Kind::NotDownloaded) << name;
    expect_untouched();
  }

  // A signature field that is not base64 text at all.
  peer_.serve(
      kManifestPath,
      {200, nlohmann::json{{"version", "0.2.0"},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", peer_.base_url() + kReleasePath}, {"signature", good}}}}}}
                .dump()});
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.download_and_install("0.2.0").error().kind(), Kind::InvalidSignature);
  expect_untouched();
}

TEST_F(UpdaterTest, InstallsOnlyTheVersionAndPlatformItsSignatureNames) {
  // Each release is genuine, signed by our key, and the manifest offers it as 0.2.0 for this
  // platform; only the signed trusted comment tells what it really is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an older release offered as newer",
       "tindlemarsh-desktop 0.1.0 linux-x86_64 2024-06-01T08:00:00.000Z"},
      {"the running release offered as newer",
       "tindlemarsh-desktop 0.1.2 linux-x86_64 2024-09-01T08:00:00.000Z"},
      {"a later release offered under another version",
       "tindlemarsh-desktop 0.3.0 linux-x86_64 2025-03-01T08:00:00.000Z"},
      {"the same version with other build metadata",
       "tindlemarsh-desktop 0.2.0+rebuild linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"another platform's release",
       "tindlemarsh-desktop 0.2.0 windows-x86_64 2025-02-01T09:30:00.000Z"},
      {"a comment that names no release", "timestamp:1700000000\tfile:tindlemarsh-desktop-0.2.0"},
  };
  for (const auto& [name, comment] : cases) {
    offer(release_, release_signature(*key_, release_, false, comment));
    Updater updater(client_, settings(peer_.base_url()));
    ASSERT_TRUE(updater.check()) << name;
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().display_text(), "The signed update could not be installed.")
        << name;
    EXPECT_EQ(release_requests(), 0u) << name;
    EXPECT_EQ(updater.install("0.2.0").error().kind(), Kind::NotDownloaded) << name;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, ADownloadThatFailsInstallsNothingAndLeavesNoFile) {
  const auto signature = release_signature(*key_, release_);
  Answer in_pieces{200, release_};
  in_pieces.pieces = Answer::Pieces::Chunked;
  const struct {
    std::string name;
    Answer answer;
    std::size_t limit;
  } cases[] = {
      {"missing", {404, "Not found"}, release_.size()},
      {"cut short", {200, release_, {}, true}, release_.size()},
      {"redirected to plain http",
       {302, "", {}, false, {{"Location", "http://127.0.0.1:9/x"}}},
       release_.size()},
      {"one byte past the bound, length declared", {200, release_}, release_.size() - 1},
      {"one byte past the bound, in chunks", in_pieces, release_.size() - 1},
  };
  for (const auto& [name, answer, limit] : cases) {
    peer_.serve(kManifestPath, {200, manifest("0.2.0", signature)});
    peer_.serve(kReleasePath, answer);
    auto bounded = settings(peer_.base_url());
    bounded.release_limit = limit;
    Updater updater(client_, bounded);
    ASSERT_TRUE(updater.check()) << name;
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().kind(), Kind::DownloadFailed) << name;
    expect_untouched();
  }

  // At the bound exactly, the release arrives whole.
  peer_.serve(kReleasePath, in_pieces);
  auto bounded = settings(peer_.base_url());
  bounded.release_limit = release_.size();
  Updater updater(client_, bounded);
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterTest, KeepsOnlyTheVerifiedReleaseItWroteAndNothingPastItsUse) {
  // What an earlier run left: a download cut off, a release kept for an installer.
  const auto folder = downloads_.path() / "updates";
  std::filesystem::create_directories(folder);
  write_file(folder / "tindlemarsh-release-1c0e.part", "half a rele");
  write_file(folder / "tindlemarsh-release-77aa.part", release_);
  write_file(folder / "notes.txt", "not ours");
  offer(release_, release_signature(*key_, release_));
  auto updater = std::make_unique<Updater>(client_, settings(peer_.base_url()));
  EXPECT_EQ(downloaded_files(), std::vector<std::string>{"notes.txt"});
  std::filesystem::remove(folder / "notes.txt");

  ASSERT_TRUE(updater->check());
  ASSERT_TRUE(updater->download("0.2.0"));
  auto kept = downloaded_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(folder / kept[0]), release_);
  // A second download replaces the first.
  ASSERT_TRUE(updater->download("0.2.0"));
  ASSERT_EQ(downloaded_files().size(), 1u);
  EXPECT_NE(downloaded_files(), kept);
  kept = downloaded_files();
  // Installing keeps it, so that installing again stays possible.
  ASSERT_TRUE(updater->install("0.2.0"));
  EXPECT_EQ(downloaded_files(), kept);

  // A check that finds nothing newer lets it go, and so does the updater's end.
  peer_.serve(kManifestPath, {204, ""});
  ASSERT_TRUE(updater->check());
  EXPECT_EQ(downloaded_files(), std::vector<std::string>{});
  peer_.serve(kManifestPath, {200, manifest("0.2.0", release_signature(*key_, release_))});
  ASSERT_TRUE(updater->check());
  ASSERT_TRUE(updater->download("0.2.0"));
  EXPECT_EQ(downloaded_files().size(), 1u);
  updater.reset();
  EXPECT_EQ(downloaded_files(), std::vector<std::string>{});
}

TEST_F(UpdaterTest, FollowsAnHttpsRedirectToTheRelease) {
  peer_.serve(kManifestPath, {200, manifest("0.2.0", release_signature(*key_, release_))});
  peer_.serve(kReleasePath, {302, "", {}, false, {{"Location", peer_.base_url() + "/mirror/r"}}});
  peer_.serve("/mirror/r", {200, release_});
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterTest, AReadOnlyProgramFolderFailsWithTheFixedTextAndKeepsTheOldProgram) {
  offer(release_, release_signature(*key_, release_));
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download("0.2.0"));
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0555), 0);
  const std::string text = testing::run_unprivileged([&] {
    const auto installed = updater.install("0.2.0");
    return installed ? std::string("installed") : installed.error().display_text();
  });
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0700), 0);
  EXPECT_EQ(text, "The program's folder is not writable, so the update cannot be installed.");
  expect_untouched(/*release_kept=*/true);

  // The verified release stays kept, so installing can be tried again.
  ASSERT_TRUE(updater.install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterTest, CommandsAnswerAsThePageExpects) {
  offer(release_, release_signature(*key_, release_));
  Updater updater(client_, settings(peer_.base_url()));
  const auto run = [&](const char* command, const nlohmann::json& arguments) {
    return run_updater_command(updater, command, arguments);
  };

  const auto checked = run("plugin:updater|check", nlohmann::json::object());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, nlohmann::json::parse(R"({"version": "0.2.0", "currentVersion": "0.1.2",
      "date": "2025-02-01T09:30:00.000Z", "body": "Faster start."})"));

  for (const auto& arguments :
       {nlohmann::json::object(), nlohmann::json{{"version", 2}}, nlohmann::json("0.2.0")}) {
    const auto refused = run("plugin:updater|download_and_install", arguments);
    ASSERT_FALSE(refused) << arguments;
    EXPECT_EQ(refused.error(), "Check for an update before installing.");
  }
  EXPECT_EQ(run("plugin:updater|install", {{"version", "0.2.0"}}).error(),
            "Download the update before installing it.");
  EXPECT_EQ(run("plugin:updater|download", {{"version", "0.2.0"}}), nlohmann::json(nullptr));
  expect_untouched(/*release_kept=*/true);
  EXPECT_EQ(run("plugin:updater|install", {{"version", "0.2.0"}}), nlohmann::json(nullptr));
  EXPECT_EQ(read_file(program_), release_);

  write_file(program_, kOldProgram);
  EXPECT_EQ(run("plugin:updater|download_and_install", {{"version", "0.2.0"}}),
            nlohmann::json(nullptr));
  EXPECT_EQ(read_file(program_), release_);

  peer_.serve(kManifestPath, {204, ""});
  EXPECT_EQ(run("plugin:updater|check", {}), nlohmann::json(nullptr));
  peer_.serve(kManifestPath, {200, "not json"});
  EXPECT_EQ(run("plugin:updater|check", {}).error(), "The update manifest could not be read.");
  EXPECT_EQ(run("plugin:updater|exit", {}).error(), "Command plugin:updater|exit not found");
}

TEST(UpdaterCommandsTest, KnowsTheFourUpdaterNames) {
  for (const char* name : {"plugin:updater|check", "plugin:updater|download",
                           "plugin:updater|install", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(is_updater_command(name)) << name;
  }
  for (const char* name : {"plugin:updater|", "plugin:updater|Check", "plugin:process|restart",
                           "plugin:process|exit", "check", "get_runtime_snapshot"}) {
    EXPECT_FALSE(is_updater_command(name)) << name;
  }
}

TEST(UpdaterCommandsTest, UpdateInfoHasNullsForWhatIsAbsent) {
  EXPECT_EQ(to_json(UpdateInfo{"0.2.0", "0.1.2", std::nullopt, std::nullopt}),
            nlohmann::json::parse(
                R"({"version": "0.2.0", "currentVersion": "0.1.2", "date": null, "body": null})"));
}

TEST(ChannelConfigurationTest, CarriesTheBuildSettings) {
  const auto configuration = channel_configuration();
  const auto settings = built_in_updater_settings();
  EXPECT_EQ(configuration["windows"], nlohmann::json::parse(R"({"installMode": "passive"})"));
  EXPECT_EQ(configuration["pubkey"], settings.public_key);
  if (settings.endpoint.empty()) {
    EXPECT_EQ(configuration["endpoints"], nlohmann::json::array());
  } else {
    EXPECT_EQ(configuration["endpoints"], nlohmann::json::array({settings.endpoint}));
    EXPECT_TRUE(parse_public_key(settings.public_key)) << "the built-in key does not read";
  }
  EXPECT_EQ(settings.current_version, "0.1.2");
  EXPECT_EQ(settings.platform_key, "linux-x86_64");
  // This test program is what the update would replace, named as it is now.
  EXPECT_TRUE(std::filesystem::equivalent(settings.executable, "/proc/self/exe"));
}

}  // namespace
}  // namespace tindlemarsh::update
