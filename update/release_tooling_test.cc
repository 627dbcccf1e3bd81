/*
 * Runs the release script as a child process and judges it by its exit status and the files it
 * leaves behind. The first test carries a release all the way: the script writes a manifest, a
 * program and a signature, a local HTTPS peer serves the manifest and the program, and the updater
 * installs from there. The second publishes for two platforms into one folder and checks that the
 * manifest keeps both entries. The third expects a refusal and no manifest when the keys or the
 * endpoint are unsuitable. Keys and folders are made anew in each test.
 */
#include <gtest/gtest.h>

#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "platform/app_version.h"
#include "platform/identity.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/test_support.h"
#include "update/trusted_comment.h"
#include "update/updater.h"

namespace tindlemarsh::update {
namespace {

using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using testing::SigningKey;

// Runs tools/release/make-release.sh on a given program file; gives its exit status.
int make_release(const std::vector<std::string>& options) {
  // The shell is named by its full path because run_program starts it with execv, which does not
  // search PATH. The source folder is joined to the script's path at compile time.
  std::vector<std::string> arguments = {"/bin/bash",
                                        TINDLEMARSH_SOURCE_DIR "/tools/release/make-release.sh"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return testing::run_program(arguments);
}

TEST(ReleaseToolingTest, WritesAManifestAndSignatureThatTheUpdaterInstalls) {
  SigningKey key;
  TemporaryFolder work;
  const auto program = work.path() / "built-program";
  const std::string content = "#!/bin/sh\necho released\n" + std::string(4096, '#');
  write_file(program, content);
  write_file(work.path() / "notes.txt", "Faster start.\n");
  // The peer has to exist before the release is made, since its base URL is written into the
  // manifest. Its answers can be added later, once the files exist.
  hosted::testing::TestHttpsPeer peer;
  // The test only names this folder; the script has to create it.
  const auto out = work.path() / "out";

  ASSERT_EQ(
      make_release({"--endpoint", peer.base_url() + "/desktop/stable-latest.json", "--base-url",
                    peer.base_url() + "/releases/", "--secret-key", key.secret_key_file().string(),
                    "--public-key", key.public_key_file().string(), "--notes-file",
                    (work.path() / "notes.txt").string(), "--executable", program.string(), "--out",
                    out.string()}),
      0);

  // No --version is passed, so the script has to arrive at the same version as app_version() for
  // this name to match.
  const std::string name = "tindlemarsh-desktop-" + std::string(platform::app_version()) + "-" +
                           std::string(platform::kUpdatePlatformKey);
  const auto manifest =
      read_manifest(read_file(out / "stable-latest.json"), platform::kUpdatePlatformKey);
  ASSERT_TRUE(manifest) << manifest.error().display_text();
  EXPECT_EQ(manifest->version, platform::app_version());
  // The notes file ends in a newline, which the manifest does not carry.
  EXPECT_EQ(manifest->notes, "Faster start.");
  EXPECT_TRUE(manifest->pub_date && is_rfc3339_date_time(*manifest->pub_date));
  EXPECT_EQ(manifest->url, peer.base_url() + "/releases/" + name);
  EXPECT_EQ(read_file(out / name), content);
  // The manifest holds the whole .minisig text as base64, so decoding it must give back the file
  // byte for byte.
  EXPECT_EQ(decode_base64(manifest->signature), read_file(out / (name + ".minisig")));

  // Served as the channel, it updates a program one version behind.
  peer.serve("/desktop/stable-latest.json", {200, read_file(out / "stable-latest.json")});
  peer.serve("/releases/" + name, {200, read_file(out / name)});
  TemporaryFolder installed;
  write_file(installed.path() / "tindlemarsh-desktop", "old program");
  hosted::HttpsClient client(hosted::testing::test_certificates().authority.string());
  // The updater trusts this test's own key, the one the script signed with. Version 0.0.1 is set
  // low so that the served release counts as newer, and the executable is the old program written
  // above.
  Updater updater(client, {.endpoint = peer.base_url() + "/desktop/stable-latest.json",
                           .public_key = key.public_key_text(),
                           .current_version = "0.0.1",
                           .platform_key = std::string(platform::kUpdatePlatformKey),
                           .executable = installed.path() / "tindlemarsh-desktop",
                           .download_folder = installed.path() / "updates"});
  const auto found = updater.check();
  // Two things are checked: that check() succeeded, and that it found a release. Without the
  // second, an answer of no update would be dereferenced below.
  ASSERT_TRUE(found && *found);
  // Installs by the version that check() reported, so the check has to come first.
  ASSERT_TRUE(updater.download_and_install((*found)->version));
  EXPECT_EQ(read_file(installed.path() / "tindlemarsh-desktop"), content);
}

// The Windows installer joins the same version's manifest under its own key, signed for its
// platform; the Linux entry stays as it was.
TEST(ReleaseToolingTest, PublishesTheWindowsInstallerBesideTheLinuxRelease) {
  SigningKey key;
  TemporaryFolder work;
  write_file(work.path() / "program", "linux program");
  write_file(work.path() / "setup.exe", "MZ windows installer");
  const auto out = work.path() / "out";
  // All the runs share one output folder and one version, so a later run meets the manifest an
  // earlier one left. That is what lets the Windows entry join the Linux one.
  const std::vector<std::string> common = {
      "--endpoint",   "https://downloads.example/desktop/stable-latest.json",
      "--base-url",   "https://downloads.example/r",
      "--secret-key", key.secret_key_file().string(),
      "--public-key", key.public_key_file().string(),
      "--version",    "7.1.0",
      "--out",        out.string()};
  // Takes its options by value and puts the common ones in front, so each call gets a fresh list
  // and common is never changed.
  const auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), common.begin(), common.end());
    return extra;
  };
  ASSERT_EQ(make_release(with({"--executable", (work.path() / "program").string()})), 0);
  // Kept from before the Windows runs, to compare with the Linux entry afterwards. The run above
  // named no platform, so this also shows that the script files such a release under linux-x86_64.
  const auto linux_entry = read_manifest(read_file(out / "stable-latest.json"), "linux-x86_64");
  ASSERT_TRUE(linux_entry) << linux_entry.error().display_text();

  // Built here, the installers report the project's version; given, an installer is published
  // as built, since the programs inside it can no longer be signed; Authenticode is Windows'.
  write_file(work.path() / "certificate.pem", "certificate");
  write_file(work.path() / "key.pem", "key");
  const std::vector<std::string> authenticode = {
      "--authenticode-cert", (work.path() / "certificate.pem").string(), "--authenticode-key",
      (work.path() / "key.pem").string()};
  auto signed_linux = with({"--executable", (work.path() / "program").string()});
  signed_linux.insert(signed_linux.end(), authenticode.begin(), authenticode.end());
  auto signed_given =
      with({"--platform", "windows-x86_64", "--executable", (work.path() / "setup.exe").string()});
  signed_given.insert(signed_given.end(), authenticode.begin(), authenticode.end());
  // Three requests that must fail: a Windows build without a given installer but with a version
  // set, Authenticode options for a Linux program, and Authenticode options for an installer that
  // is already built.
  EXPECT_NE(make_release(with({"--platform", "windows-x86_64"})), 0);
  EXPECT_NE(make_release(signed_linux), 0);
  EXPECT_NE(make_release(signed_given), 0);
  // Has to stand before the successful Windows run, which writes a file of exactly this name.
  EXPECT_FALSE(std::filesystem::exists(out / "tindlemarsh-desktop-7.1.0-windows-x86_64-setup.exe"));
  // The installer and the other options match the run that succeeds below, so the platform key
  // alone is the reason for this refusal.
  EXPECT_NE(make_release(with({"--platform", "macos-arm64", "--executable",
                               (work.path() / "setup.exe").string()})),
            0);
  ASSERT_EQ(make_release(with({"--platform", "windows-x86_64", "--executable",
                               (work.path() / "setup.exe").string()})),
            0);

  const std::string manifest_text = read_file(out / "stable-latest.json");
  const auto still_linux = read_manifest(manifest_text, "linux-x86_64");
  ASSERT_TRUE(still_linux);
  // The signature is compared as well as the URL: signing the Linux program again would show here
  // if its signature text changed.
  EXPECT_EQ(still_linux->url, linux_entry->url);
  EXPECT_EQ(still_linux->signature, linux_entry->signature);
  const auto windows = read_manifest(manifest_text, "windows-x86_64");
  ASSERT_TRUE(windows) << windows.error().display_text();
  EXPECT_EQ(windows->version, "7.1.0");
  EXPECT_EQ(windows->url,
            "https://downloads.example/r/tindlemarsh-desktop-7.1.0-windows-x86_64-setup.exe");
  const std::string installer =
      read_file(out / "tindlemarsh-desktop-7.1.0-windows-x86_64-setup.exe");
  EXPECT_EQ(installer, "MZ windows installer");

  // Follows the chain an installed program relies on: the manifest's signature is decoded,
  // verified over the published bytes, and only then is its trusted comment read. The version and
  // platform checked at the end are therefore covered by the signature, not merely stated by the
  // manifest.
  const auto public_key = parse_public_key(key.public_key_text());
  ASSERT_TRUE(public_key);
  const auto signature = decode_base64(windows->signature);
  ASSERT_TRUE(signature);
  const auto comment = verify_signature(
      *public_key, *signature,
      std::span(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size()));
  ASSERT_TRUE(comment);
  const auto release = read_trusted_comment(*comment);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "7.1.0");
  EXPECT_EQ(release->platform_key, "windows-x86_64");
}

TEST(ReleaseToolingTest, RefusesToSignWithoutAKeyOrWithTheWrongPublicKey) {
  SigningKey key;
  SigningKey other;
  TemporaryFolder work;
  write_file(work.path() / "program", "program");
  const std::vector<std::string> common = {
      "--endpoint",   "https://downloads.example/desktop/stable-latest.json",
      "--base-url",   "https://downloads.example/r",
      "--executable", (work.path() / "program").string(),
      "--out",        (work.path() / "out").string()};
  const auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), common.begin(), common.end());
    return extra;
  };
  // The public key alone is not enough to sign with.
  EXPECT_NE(make_release(with({"--public-key", key.public_key_file().string()})), 0);
  // Both key files are well formed but come from different pairs. A release signed this way would
  // be refused by programs that carry the given public key.
  EXPECT_NE(make_release(with({"--secret-key", key.secret_key_file().string(), "--public-key",
                               other.public_key_file().string()})),
            0);
  // A failed run must leave no manifest, since that is the file an updater reads to find a
  // release.
  EXPECT_FALSE(std::filesystem::exists(work.path() / "out" / "stable-latest.json"));
  // A plain-http endpoint is refused before anything is signed.
  auto http = with({"--secret-key", key.secret_key_file().string(), "--public-key",
                    key.public_key_file().string()});
  // Index 1 is the value of --endpoint, because with() puts the common options first and
  // --endpoint leads them. Reordering common would change a different option here.
  http[1] = "http://downloads.example/desktop/stable-latest.json";
  EXPECT_NE(make_release(http), 0);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "out" / "stable-latest.json"));
}

}  // namespace
}  // namespace tindlemarsh::update
