// The updater over a real HTTPS exchange with an in-process peer, with signatures the minisign
// program makes as the tests run, installing over a real program file: Linux only. Its decisions
// are tested on every system in updater_test.cc.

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

namespace tindlemarsh::update {
namespace {

using hosted::testing::Answer;
using hosted::testing::TestHttpsPeer;
using Kind = UpdateError::Kind;
using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using testing::folder_entries;
using testing::signing_key;
using testing::SigningKey;

constexpr const char* kManifestPath = "/desktop/stable-latest.json";
constexpr const char* kReleasePath = "/releases/tindlemarsh-desktop-0.2.0";
const std::string kOldProgram = "old program";
// The trusted comment the release tooling writes for the release the tests offer.
const std::string kReleaseComment =
    "tindlemarsh-desktop 0.2.0 linux-x86_64 2025-02-01T09:30:00.000Z";

// The default comment names version 0.2.0 and linux-x86_64, matching manifest() and settings().
// download() compares both before it fetches anything, so another comment would stop it ahead of
// the transfer.
std::string release_signature(const SigningKey& key, std::string_view content, bool legacy = false,
                              const std::string& trusted_comment = kReleaseComment) {
  return key.sign(content, legacy, trusted_comment);
}

class UpdaterOverHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program_, kOldProgram);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  // The base address is a parameter so that a case can point at a closed port or another peer.
  // Downloads go to a temporary folder apart from the program's, which lets expect_untouched()
  // demand that the program's folder holds the program alone. `install` keeps its default, so
  // these tests really replace the program file.
  UpdaterSettings settings(const std::string& base_url) const {
    return {.endpoint = base_url + kManifestPath,
            .public_key = key_->public_key_text(),
            .current_version = "0.1.2",
            .platform_key = "linux-x86_64",
            .executable = program_,
            .download_folder = downloads_.path() / "updates"};
  }

  // The release address is on peer_ even when another peer serves the manifest.
  std::string manifest(const std::string& version, const std::string& signature_file) const {
    const nlohmann::json release = {{"url", peer_.base_url() + kReleasePath},
                                    {"signature", support::encode_base64(signature_file)}};
    return nlohmann::json{{"version", version}, {"platforms", {{"linux-x86_64", release}}}}.dump();
  }

  // The channel offers `release`, signed by `signature_file`, as 0.2.0.
  void offer(const std::string& release, const std::string& signature_file) {
    peer_.serve(kManifestPath, {200, manifest("0.2.0", signature_file)});
    peer_.serve(kReleasePath, {200, release});
  }

  // The program as it was, and no release file but the one verified download, if any.
  void expect_untouched(bool release_kept = false) const {
    EXPECT_EQ(read_file(program_), kOldProgram);
    // Also catches an installation that leaves a temporary or backup file beside the program.
    EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"tindlemarsh-desktop"});
    EXPECT_EQ(downloaded_files().size(), release_kept ? 1u : 0u);
  }

  // The "updates" folder does not exist until a first download makes it, which counts as no files.
  std::vector<std::string> downloaded_files() const {
    const auto folder = downloads_.path() / "updates";
    return std::filesystem::exists(folder) ? folder_entries(folder) : std::vector<std::string>{};
  }

  const SigningKey* const key_ = &signing_key();
  TemporaryFolder folder_;
  TemporaryFolder downloads_;
  // Built from folder_, so it must stay declared after it.
  const std::filesystem::path program_ = folder_.path() / "tindlemarsh-desktop";
  TestHttpsPeer peer_;
  // Set up with the test authority, so peer_ is accepted while a peer made with an untrusted
  // certificate is not.
  hosted::HttpsClient client_{hosted::testing::test_certificates().authority.string()};
  // A script of 21 bytes and 100000 bytes of padding, 100021 in all; a limit of size() - 1 is thus
  // 100020.
  const std::string release_ = "#!/bin/sh\necho 0.2.0\n" + std::string(100000, '#');
};

TEST_F(UpdaterOverHttpsTest, ACheckFailsWhenTheChannelCannotBeReached) {
  TestHttpsPeer untrusted(/*trusted_certificate=*/false);
  // A manifest that would be accepted if it arrived, so each case can fail only in the exchange.
  const auto good = manifest("0.2.0", release_signature(*key_, release_));
  untrusted.serve(kManifestPath, {200, good});
  const std::string closed = "https://127.0.0.1:" + std::to_string(hosted::testing::closed_port());

  // The last case puts 2097152 spaces before the manifest. JSON allows leading blanks, so it is
  // the updater's bound of 1048576 bytes that refuses the answer, not the parser.
  const struct {
    std::string name;
    Answer answer;
    UpdaterSettings settings;
  } cases[] = {
      {"unreachable address", {200, good}, settings(closed)},
      {"untrusted certificate", {200, good}, settings(untrusted.base_url())},
      {"answer cut short", {200, good, {}, true}, settings(peer_.base_url())},
      {"manifest over its size bound",
       {200, std::string(2 << 20, ' ') + good},
       settings(peer_.base_url())},
  };
  for (const auto& [name, answer, case_settings] : cases) {
    // The first two cases address something other than peer_, so the answer set here matters only
    // to the later ones.
    peer_.serve(kManifestPath, answer);
    Updater updater(client_, case_settings);
    const auto found = updater.check();
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error().kind(), Kind::ChannelUnreachable) << name;
  }
  // No request for the release may appear: a failed check fetches nothing more.
  for (const auto& request : peer_.requests()) EXPECT_EQ(request.path, kManifestPath);
  expect_untouched();
}

TEST_F(UpdaterOverHttpsTest, ADownloadThatFailsInstallsNothingAndLeavesNoFile) {
  // Valid for the release in every case, so download() passes its checks on the signature and
  // fails at the transfer.
  const auto signature = release_signature(*key_, release_);
  Answer in_pieces{200, release_};
  // A chunked answer declares no total length, so the bound can only be noticed as the bytes
  // arrive. With a declared length it could be noticed from the header.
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
    // download_and_install() returns the download's error without calling install(), so the
    // program file is not touched.
    const auto installed = updater.download_and_install("0.2.0");
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error().kind(), Kind::DownloadFailed) << name;
    // Checked while the updater still lives, so the failed download itself must have removed its
    // file.
    expect_untouched();
  }

  // At the bound exactly, the release arrives whole.
  peer_.serve(kReleasePath, in_pieces);
  auto bounded = settings(peer_.base_url());
  bounded.release_limit = release_.size();
  Updater updater(client_, bounded);
  // The manifest served in the last case still stands, so only the release answer had to be set
  // again.
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterOverHttpsTest, FollowsAnHttpsRedirectToTheRelease) {
  peer_.serve(kManifestPath, {200, manifest("0.2.0", release_signature(*key_, release_))});
  // The signature covers the content and the trusted comment, not the address, so a release from
  // the mirror path verifies just the same.
  peer_.serve(kReleasePath, {302, "", {}, false, {{"Location", peer_.base_url() + "/mirror/r"}}});
  peer_.serve("/mirror/r", {200, release_});
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

TEST_F(UpdaterOverHttpsTest, AReadOnlyProgramFolderFailsWithTheFixedTextAndKeepsTheOldProgram) {
  offer(release_, release_signature(*key_, release_));
  Updater updater(client_, settings(peer_.base_url()));
  ASSERT_TRUE(updater.check());
  // Downloaded while the folder is still writable, so that only the installation meets the
  // read-only folder.
  ASSERT_TRUE(updater.download("0.2.0"));
  // Mode 0555 still lets the folder be listed and entered, but no file in it can be created,
  // renamed or removed.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0555), 0);
  // Permission bits do not hold back root, so the installation runs without privileges; otherwise
  // it would succeed when the tests run as root. The outcome comes back as text, with "installed"
  // standing for an unexpected success.
  const std::string text = testing::run_unprivileged([&] {
    const auto installed = updater.install("0.2.0");
    return installed ? std::string("installed") : installed.error().display_text();
  });
  // Restored before the expectations, since the second installation below needs to write here and
  // the temporary folder has to be removable.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0700), 0);
  EXPECT_EQ(text, "The program's folder is not writable, so the update cannot be installed.");
  expect_untouched(/*release_kept=*/true);

  // The verified release stays kept, so installing can be tried again.
  ASSERT_TRUE(updater.install("0.2.0"));
  EXPECT_EQ(read_file(program_), release_);
}

}  // namespace
}  // namespace tindlemarsh::update
