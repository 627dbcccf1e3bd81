/*
 * Checks the verifier against signature files read from signature-fixtures, a path relative to the
 * working directory. The fixture class loads the public key and the release bytes afresh for each
 * test. One test expects both signature forms to hold and to yield the trusted comment; the other
 * changes one input at a time and expects a refusal.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "update/minisign.h"

// Signatures made by the minisign program on the build machine (see
// make_signature_fixtures.sh), checked by this system's build of the verifier.
namespace tindlemarsh::update {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in("signature-fixtures/" + name, std::ios::binary);
  // Throws instead of giving an empty string, because an empty signature would be refused as well
  // and a refusal check could then pass for the wrong reason.
  if (!in) throw std::runtime_error("missing fixture " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The span borrows the string's bytes, so the string has to outlive the verification.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class MinisignFixtureTest : public ::testing::Test {
 protected:
  const PublicKey key_ = parse_public_key(fixture("key.pub.base64")).value();
  const std::string release_ = fixture("release.bin");
};

TEST_F(MinisignFixtureTest, AcceptsBothFormsAndGivesTheTrustedComment) {
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    EXPECT_EQ(verify_signature(key_, fixture(name), bytes_of(release_)),
              "timestamp:1700000000\tfile:tindlemarsh")
        << name;
  }
}

TEST_F(MinisignFixtureTest, RefusesAChangedFileCommentOrKey) {
  const std::string signature = fixture("prehashed.minisig");
  std::string changed = release_;
  changed.back() ^= 0x01;
  EXPECT_FALSE(verify_signature(key_, signature, bytes_of(changed)));

  std::string other_comment = signature;
  // Both numbers have ten characters, so only one digit of the comment changes. If the text were
  // absent, find would give npos and replace would throw.
  other_comment.replace(other_comment.find("1700000000"), 10, "1700000001");
  EXPECT_FALSE(verify_signature(key_, other_comment, bytes_of(release_)));

  EXPECT_FALSE(verify_signature(key_, fixture("other.minisig"), bytes_of(release_)));
  const auto other_key = parse_public_key(fixture("other.pub.base64")).value();
  EXPECT_FALSE(verify_signature(other_key, signature, bytes_of(release_)));
}

}  // namespace
}  // namespace tindlemarsh::update
