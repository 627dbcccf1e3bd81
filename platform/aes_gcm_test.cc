/*
 * Runs the cipher against fixed vectors, then against altered input and wrong sizes. Keys, nonces
 * and texts are written in hex and decoded by the helpers. Each vector is sealed, compared byte
 * for byte and opened again with one cipher object, which also proves that the object can be
 * reused between operations.
 */
#include "platform/aes_gcm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindlemarsh::platform {
namespace {

// Reads two digits per byte and ignores an odd last digit: "0a1" gives the single byte 0x0a.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Published GCM test vectors: every system's implementation must produce these exact bytes, or
// a queue sealed on one could not be opened on another.
TEST(AesGcmTest, MatchesThePublishedVectors) {
  struct Case {
    const char* name;
    std::string_view key, nonce, plaintext, associated_data, sealed;
  };
  // The last column is the ciphertext followed by its tag, so the empty message has 32 hex digits,
  // the 16 bytes of the tag alone.
  const Case cases[] = {
      {"empty", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"with associated data", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
       "49a6b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
       "56828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    auto cipher = AesGcm::create(from_hex(c.key));
    ASSERT_TRUE(cipher) << c.name;
    const auto nonce = from_hex(c.nonce);
    const std::string plaintext = as_text(from_hex(c.plaintext));
    const std::string associated_data = as_text(from_hex(c.associated_data));
    const auto sealed = cipher->seal(nonce, plaintext, associated_data);
    ASSERT_TRUE(sealed) << c.name;
    EXPECT_EQ(*sealed, from_hex(c.sealed)) << c.name;
    EXPECT_EQ(cipher->open(nonce, *sealed, associated_data), plaintext) << c.name;

    auto altered = *sealed;
    // The last byte belongs to the tag, so the ciphertext itself stays intact and only the tag
    // comparison can refuse this.
    altered.back() ^= 0x01;
    EXPECT_FALSE(cipher->open(nonce, altered, associated_data)) << c.name;
    // Associated data is not stored in the sealed bytes, yet opening must fail when it differs.
    EXPECT_FALSE(cipher->open(nonce, *sealed, associated_data + "x")) << c.name;
  }
}

TEST(AesGcmTest, RefusesKeysAndNoncesOfTheWrongSize) {
  // One byte below and one above the required 32.
  EXPECT_FALSE(AesGcm::create(std::vector<std::uint8_t>(31, 1)));
  EXPECT_FALSE(AesGcm::create(std::vector<std::uint8_t>(33, 1)));
  auto cipher = AesGcm::create(std::vector<std::uint8_t>(32, 1)).value();
  EXPECT_FALSE(cipher.seal(std::vector<std::uint8_t>(11, 0), "x", ""));
  // Sealed with a proper nonce, so the open below gets a well-formed ciphertext and must refuse
  // the 13-byte nonce.
  const auto sealed = cipher.seal(std::vector<std::uint8_t>(12, 0), "x", "").value();
  EXPECT_FALSE(cipher.open(std::vector<std::uint8_t>(13, 0), sealed, ""));
}

}  // namespace
}  // namespace tindlemarsh::platform
