// The download of a release, on every system: over a scripted transport, with signatures that
// the minisign program made when the tests were built (make_signature_fixtures.sh).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosted/scripted_transport.h"
#include "platform/test_support.h"
#include "support/base64.h"
#include "update/updater.h"

namespace tindlemarsh::update {
namespace {

using hosted::testing::ScriptedTransport;
using platform::testing::read_file;
using platform::testing::TemporaryFolder;
using platform::testing::write_file;
using Kind = UpdateError::Kind;

constexpr const char* kEndpoint = "https://updates.example/desktop/stable-latest.json";
constexpr const char* kReleaseUrl = "https://updates.example/releases/tindlemarsh-0.2.0";

std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(SIGNATURE_FIXTURES) / name);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // The updater makes the folder only when a download starts, so a release refused before that may
  // leave none. That counts as empty here, where directory_iterator would throw.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The order is whatever the directory gives; the tests here expect one name at most, so nothing
  // is sorted.
  return names;
}

class UpdaterDownloadTest : public ::testing::Test {
 protected:
  // Scripts the two answers a download needs: the manifest at the endpoint and the reply at the
  // release address. The signature file goes in as base64 because download() decodes it before
  // reading it. The version is fixed at 0.2.0, so a signature whose trusted comment names anything
  // else is refused.
  void offer(const std::string& signature_file, ScriptedTransport::Reply release) {
    transport_.answer(
        kEndpoint,
        {200,
         nlohmann::json{
             {"version", "0.2.0"},
             {"platforms",
              {{"test-x86_64",
                {{"url", kReleaseUrl}, {"signature", support::encode_base64(signature_file)}}}}}}
             .dump()});
    transport_.answer(kReleaseUrl, std::move(release));
  }

  // The running version 0.1.2 is below the offered 0.2.0, so check() finds a release. The platform
  // key must equal the one in offer(), or the manifest has no entry for this build.
  UpdaterSettings settings(std::size_t limit = std::size_t{512} << 20) const {
    return {.endpoint = kEndpoint,
            .public_key = fixture("key.pub.base64"),
            .current_version = "0.1.2",
            .platform_key = "test-x86_64",
            .executable = folder_.path() / "program",
            .download_folder = downloads_,
            .release_limit = limit};
  }

  // Counts requests for the release alone, leaving out those for the manifest, over the whole life
  // of the transport.
  std::size_t release_requests() const {
    std::size_t count = 0;
    for (const auto& request : transport_.requests()) count += request.url == kReleaseUrl;
    return count;
  }

  ScriptedTransport transport_;
  TemporaryFolder folder_;
  // Built from folder_, so it must stay declared after it.
  const std::filesystem::path downloads_ = folder_.path() / "updates";
  const std::string release_ = fixture("release.bin");
};

TEST_F(UpdaterDownloadTest, KeepsTheVerifiedReleaseInItsFileUntilTheUpdaterEnds) {
  for (const char* form : {"release-prehashed.minisig", "release-legacy.minisig"}) {
    SCOPED_TRACE(form);
    offer(fixture(form), {200, release_});
    // Held by pointer so that the test can end the updater at a chosen point and look at the
    // folder afterwards.
    auto updater = std::make_unique<Updater>(transport_, settings());
    ASSERT_TRUE(updater->check());
    const auto downloaded = updater->download("0.2.0");
    ASSERT_TRUE(downloaded) << downloaded.error().display_text();
    const auto kept = names_in(downloads_);
    // The file name holds a random UUID, so the test finds the file by listing the folder instead
    // of by name.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(downloads_ / kept[0]), release_);
    updater.reset();
    // The updater held the last reference to the kept release, whose destructor removes the file;
    // the folder itself stays.
    EXPECT_EQ(names_in(downloads_), std::vector<std::string>{});
  }
}

TEST_F(UpdaterDownloadTest, ARefusedReleaseLeavesNoFile) {
  std::string altered = release_;
  // One flipped bit leaves the length as it was, so the transfer succeeds and only the signature
  // can show the change.
  altered[7] ^= 0x01;
  // `fetched` separates two stages of refusal. A signature by another key, or one whose comment
  // names no release, is refused before the release is requested; the other cases fail during the
  // transfer or when the finished file is verified.
  const struct {
    const char* name;
    std::string signature_file;
    ScriptedTransport::Reply release;
    std::size_t limit;
    Kind kind;
    bool fetched;
  } cases[] = {
      {"altered byte",
       fixture("release-prehashed.minisig"),
       {200, altered},
       1u << 20,
       Kind::InvalidSignature,
       true},
      {"altered byte, plain form",
       fixture("release-legacy.minisig"),
       {200, altered},
       1u << 20,
       Kind::InvalidSignature,
       true},
      {"one byte past the bound",
       fixture("release-prehashed.minisig"),
       {200, release_},
       release_.size() - 1,
       Kind::DownloadFailed,
       true},
      {"not found",
       fixture("release-prehashed.minisig"),
       {404, "missing"},
       1u << 20,
       Kind::DownloadFailed,
       true},
      {"transfer failed",
       fixture("release-prehashed.minisig"),
       {200, release_, "reset"},
       1u << 20,
       Kind::DownloadFailed,
       true},
      {"another key",
       fixture("other.minisig"),
       {200, release_},
       1u << 20,
       Kind::InvalidSignature,
       false},
      {"a comment that names no release",
       fixture("prehashed.minisig"),
       {200, release_},
       1u << 20,
       Kind::InstallFailed,
       false},
  };
  for (const auto& c : cases) {
    offer(c.signature_file, c.release);
    // The transport is shared by all cases and its request list grows, so each case compares the
    // count before and after.
    const auto fetched_before = release_requests();
    Updater updater(transport_, settings(c.limit));
    ASSERT_TRUE(updater.check()) << c.name;
    const auto downloaded = updater.download("0.2.0");
    ASSERT_FALSE(downloaded) << c.name;
    EXPECT_EQ(downloaded.error().kind(), c.kind) << c.name;
    EXPECT_EQ(release_requests() - fetched_before, c.fetched ? 1u : 0u) << c.name;
    // The updater is still alive here, so the file is gone because the failed download() dropped
    // it, not because the updater ended.
    EXPECT_EQ(names_in(downloads_), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(UpdaterDownloadTest, WhatAnEarlierRunLeftIsRemovedWhenTheUpdaterIsMade) {
  std::filesystem::create_directories(downloads_);
  // The prefix alone marks a leftover, so the shortened id does not matter. The other file lacks
  // the prefix and must survive.
  write_file(downloads_ / "tindlemarsh-release-0f8f.part", "half a release");
  write_file(downloads_ / "kept by someone else", "x");
  // Making the updater is enough: the constructor does the removal, before any check or download.
  const Updater updater(transport_, settings());
  EXPECT_EQ(names_in(downloads_), std::vector<std::string>{"kept by someone else"});
}

}  // namespace
}  // namespace tindlemarsh::update
