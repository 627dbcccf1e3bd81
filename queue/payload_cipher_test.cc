/*
 * Checks that PayloadCipher opens what it sealed and refuses anything altered. The tests seal a
 * short text, then open it unchanged or with one thing different: nonce, ciphertext, associated
 * data, key or length. Nonces are random, so sizes and opened text are compared, not fixed
 * ciphertext bytes.
 */
#include "queue/payload_cipher.h"

#include <gtest/gtest.h>

#include <vector>

namespace tindlemarsh::queue {
namespace {

// Different fill values give different keys of valid length.
std::vector<std::uint8_t> test_key(std::uint8_t fill = 7) {
  return std::vector<std::uint8_t>(kQueueKeySize, fill);
}

TEST(PayloadCipherTest, SealsWithAFreshNonceAndOpensAgain) {
  auto cipher = PayloadCipher::create(test_key()).value();
  const auto first = cipher.seal("{\"kind\":\"start_work\"}", "ad").value();
  const auto second = cipher.seal("{\"kind\":\"start_work\"}", "ad").value();
  // AES-256-GCM's 96-bit nonce and 128-bit tag: the stored layout.
  EXPECT_EQ(first.nonce.size(), 12u);
  // The text is 21 bytes long and GCM adds no padding, so the tag alone makes it 37.
  EXPECT_EQ(first.ciphertext.size(), 21u + 16u);
  EXPECT_NE(first.nonce, second.nonce);
  // Text, key and associated data are the same both times, so the difference comes from the nonce.
  EXPECT_NE(first.ciphertext, second.ciphertext);
  EXPECT_EQ(cipher.open(first.nonce, first.ciphertext, "ad").value(), "{\"kind\":\"start_work\"}");
  EXPECT_EQ(cipher.open(second.nonce, second.ciphertext, "ad").value(),
            "{\"kind\":\"start_work\"}");
}

TEST(PayloadCipherTest, AnyAlteredByteOrContextFailsToOpen) {
  auto cipher = PayloadCipher::create(test_key()).value();
  const auto sealed = cipher.seal("worker payload", "row:1").value();

  for (std::size_t i = 0; i < sealed.nonce.size(); ++i) {
    auto nonce = sealed.nonce;
    nonce[i] ^= 0x01;
    EXPECT_FALSE(cipher.open(nonce, sealed.ciphertext, "row:1")) << "nonce byte " << i;
  }
  // The 14 bytes of text and the 16 of the tag make 30 passes, so changes to both parts are
  // covered.
  for (std::size_t i = 0; i < sealed.ciphertext.size(); ++i) {
    auto ciphertext = sealed.ciphertext;
    ciphertext[i] ^= 0x80;
    EXPECT_FALSE(cipher.open(sealed.nonce, ciphertext, "row:1")) << "ciphertext byte " << i;
  }
  // The associated data is not part of the sealed payload, yet the tag covers it.
  EXPECT_FALSE(cipher.open(sealed.nonce, sealed.ciphertext, "row:2"));

  // A key of valid length is accepted at creation; the mismatch shows only when opening.
  auto other_key = PayloadCipher::create(test_key(8)).value();
  const auto failed = other_key.open(sealed.nonce, sealed.ciphertext, "row:1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(),
            "The local encrypted queue could not encrypt or decrypt an event.");
}

TEST(PayloadCipherTest, RefusesMalformedNonceAndCiphertextLengths) {
  auto cipher = PayloadCipher::create(test_key()).value();
  const auto sealed = cipher.seal("x", "ad").value();
  const std::vector<std::uint8_t> short_nonce(11, 0);
  const std::vector<std::uint8_t> long_nonce(13, 0);
  EXPECT_FALSE(cipher.open(short_nonce, sealed.ciphertext, "ad"));
  EXPECT_FALSE(cipher.open(long_nonce, sealed.ciphertext, "ad"));
  const std::vector<std::uint8_t> shorter_than_tag(kTagSize - 1, 0);
  EXPECT_FALSE(cipher.open(sealed.nonce, shorter_than_tag, "ad"));
  // Sealing one byte gives 17, so cutting one leaves 16: long enough for a tag, which then does
  // not verify.
  const std::vector<std::uint8_t> truncated(sealed.ciphertext.begin(), sealed.ciphertext.end() - 1);
  EXPECT_FALSE(cipher.open(sealed.nonce, truncated, "ad"));
}

TEST(PayloadCipherTest, AnEmptyPlaintextStillCarriesItsTag) {
  auto cipher = PayloadCipher::create(test_key()).value();
  const auto sealed = cipher.seal("", "ad").value();
  // No text bytes, just the tag, so an empty payload is still authenticated.
  EXPECT_EQ(sealed.ciphertext.size(), 16u);
  EXPECT_EQ(cipher.open(sealed.nonce, sealed.ciphertext, "ad").value(), "");
}

}  // namespace
}  // namespace tindlemarsh::queue
