// A release signed once by the minisign program (testdata/): its public key file, a small file
// and the file's signatures in both forms. The secret key was thrown away after signing, so
// these bytes stay what minisign wrote and every build's verifier must read them alike.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_support.h"
#include "support/base64.h"
#include "update/minisign.h"

namespace tindlemarsh::update {
namespace {

using platform::testing::read_file;

std::string golden(const std::string& name) {
  return read_file(std::filesystem::path(GOLDEN_SIGNATURE_DIR) / name);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

PublicKey golden_key() {
  const auto key = parse_public_key(support::encode_base64(golden("minisign.pub")));
  if (!key) throw std::runtime_error("the golden public key does not parse");
  return *key;
}

struct SignatureForm {
  const char* name;
  const char* signature_file;
  const char* trusted_comment;
};

const SignatureForm kForms[] = {
    {"prehashed", "signed-release.bin.minisig", "timestamp:1767225600\tfile:signed-release.bin"},
    {"legacy", "signed-release.bin.legacy.minisig",
     "timestamp:1767225600\tfile:signed-release.bin\tlegacy"},
};

TEST(GoldenSignatureTest, ThePublicKeyFileReadsToItsIdAndKey) {
  const std::string text = golden("minisign.pub");
  EXPECT_EQ(support::encode_base64(text).size(), 152u);
  const PublicKey key = golden_key();
  // minisign prints the id most significant byte first; the record holds it the other way.
  EXPECT_EQ(hex(key.key_id), "1f2a5666c5e69835");
  EXPECT_EQ(hex(key.key), "723abe1834b9aa30653c837626a32ba9914be7f1f2466ad99d36d0e7241c8fa3");
}

TEST(GoldenSignatureTest, BothFormsVerifyAndGiveTheTrustedComment) {
  const PublicKey key = golden_key();
  const std::string data = golden("signed-release.bin");
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(verify_signature(key, golden(form.signature_file), bytes_of(data)),
              form.trusted_comment);
  }
}

TEST(GoldenSignatureTest, AnyOneByteChangeIsRefused) {
  const PublicKey key = golden_key();
  const std::string data = golden("signed-release.bin");
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string signature = golden(form.signature_file);
    for (std::size_t at = 0; at < data.size(); ++at) {
      std::string changed = data;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      EXPECT_FALSE(verify_signature(key, signature, bytes_of(changed))) << "file byte " << at;
    }
    // The trusted comment is covered by the global signature.
    std::string comment_changed = signature;
    const auto comment = comment_changed.find("timestamp:1767225600");
    ASSERT_NE(comment, std::string::npos);
    comment_changed[comment + 10] = '8';
    EXPECT_FALSE(verify_signature(key, comment_changed, bytes_of(data)));
  }
}

}  // namespace
}  // namespace tindlemarsh::update
