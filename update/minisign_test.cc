/*
 * Tests the signature verifier, the public-key parser and the base64 decoder against files the
 * minisign program made. Helpers split a signature text into lines, edit its decoded record and
 * join it again, so that a case can alter one part and leave the rest intact. The refusal test
 * gathers such cases for both forms, runs them in one loop and then confirms that the unaltered
 * signatures hold. The key and base64 tests work the same way, with accepted input first and a
 * table of refused input after it.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_support.h"
#include "support/base64.h"

// Signatures and keys the minisign program made on the build machine (make_signature_fixtures.sh),
// checked by this system's build of the verifier.
namespace tindlemarsh::update {
namespace {

std::string fixture(const std::string& name) {
  return platform::testing::read_file(std::filesystem::path(SIGNATURE_FIXTURES) / name);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Splits at newlines without keeping them. A final newline adds no empty line, so "a\nb\n" and
// "a\nb" both give two lines, while an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // Without a further newline, end is npos and the length becomes huge; substr cuts it to what
    // is left, and the next step ends the loop.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Ends every line with a newline, the last one too, so it restores what lines_of split only when
// the text ended in one.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Rewrites the decoded signature record (line 2) of a .minisig text.
std::string with_record(const std::string& signature,
                        const std::function<void(std::string&)>& edit) {
  // The edit sees raw bytes: two for the form label, eight for the key id, then the 64-byte
  // signature. The other three lines are kept, so the trusted comment and its global signature
  // stay as minisign wrote them.
  auto lines = lines_of(signature);
  auto record = *decode_base64(lines.at(1));
  edit(record);
  lines[1] = support::encode_base64(record);
  return joined(lines);
}

class MinisignTest : public ::testing::Test {
 protected:
  // The two forms of one key's signature of release.bin, and of the other key's.
  struct Form {
    const char* name;
    const char* signature;
    const char* by_other_key;
    const char* of_another_file;
  };
  static constexpr Form kForms[] = {
      {"prehashed", "prehashed.minisig", "other.minisig", "release-of-another-file.minisig"},
      {"legacy", "legacy.minisig", "other-legacy.minisig",
       "release-of-another-file-legacy.minisig"},
  };

  // Members are initialised in the order they are declared, so the text must stand before the key
  // parsed from it. A key that does not parse makes value() throw before a test body runs.
  const std::string key_text_ = fixture("key.pub.base64");
  const PublicKey key_ = parse_public_key(key_text_).value();
  const std::string data_ = fixture("release.bin");
};

TEST_F(MinisignTest, AcceptsBothFormsMadeByMinisign) {
  for (const auto& form : kForms) {
    const auto signature = fixture(form.signature);
    // Pins down which form each file holds. If both files held the same form, the check below
    // would pass twice and leave the other form untested.
    EXPECT_EQ(decode_base64(lines_of(signature).at(1))->substr(0, 2),
              std::strcmp(form.name, "legacy") == 0 ? "Ed" : "ED");
    EXPECT_EQ(verify_signature(key_, signature, bytes_of(data_)),
              "timestamp:1700000000\tfile:tindlemarsh")
        << form.name;
  }
}

TEST_F(MinisignTest, RefusesEverySignatureThatDoesNotHold) {
  std::string altered = data_;
  altered[9] ^= 0x01;
  const std::string truncated = data_.substr(0, data_.size() - 1);

  struct Case {
    std::string name;
    std::string signature;
    std::string data;
  };
  std::vector<Case> cases;
  for (const auto& form : kForms) {
    const bool legacy = std::strcmp(form.name, "legacy") == 0;
    // Captures form by reference to put its name in the label, so it is called only within this
    // pass of the loop. Each case keeps its own copy of signature and data.
    const auto add = [&](const std::string& name, std::string signature, std::string data) {
      cases.push_back({name + " (" + form.name + ")", std::move(signature), std::move(data)});
    };
    const auto good = fixture(form.signature);
    const auto by_other_key = fixture(form.by_other_key);
    add("wrong key", by_other_key, data_);
    // Another key's signature passed off under our key id.
    const auto our_key_id = decode_base64(lines_of(good)[1])->substr(2, 8);
    // With the key id replaced, the record names our key, so comparing ids cannot refuse it; the
    // signature itself has to fail.
    add("wrong key under our key id",
        with_record(by_other_key, [&](std::string& record) { record.replace(2, 8, our_key_id); }),
        data_);
    add("altered byte", good, altered);
    add("truncated file", good, truncated);
    add("empty file", good, "");
    add("signature for another file", fixture(form.of_another_file), data_);
    auto lines = lines_of(good);
    lines[2] = "trusted comment: timestamp:1700000001\tfile:release";
    add("altered trusted comment", joined(lines), data_);
    lines = lines_of(good);
    lines[2] += " ";
    add("trusted comment with a space added", joined(lines), data_);
    // The signature of one form read as the other.
    add("form label swapped",
        with_record(good, [&](std::string& record) { record.replace(0, 2, legacy ? "ED" : "Ed"); }),
        data_);
    add("unknown form", with_record(good, [](std::string& record) { record.replace(0, 2, "EX"); }),
        data_);
    // Byte 40 lies beyond the label (bytes 0 and 1) and the key id (bytes 2 to 9), so the flipped
    // bit is in the signature and the record still names our key.
    add("flipped signature bit", with_record(good, [](std::string& record) { record[40] ^= 0x40; }),
        data_);
  }

  const auto good = fixture("prehashed.minisig");
  const auto lines = lines_of(good);
  // The shortened lines are cut at a multiple of four characters, so they remain decodable base64
  // and fail by length: 96 characters give 72 bytes where the record has 74, and 84 give 63 where
  // the global signature has 64.
  const std::vector<std::pair<const char*, std::string>> malformed = {
      {"empty text", ""},
      {"three lines", joined({lines[0], lines[1], lines[2]})},
      {"five lines", joined({lines[0], lines[1], lines[2], lines[3], ""}) + "extra\n"},
      {"no untrusted comment prefix", joined({"comment: x", lines[1], lines[2], lines[3]})},
      {"no trusted comment prefix", joined({lines[0], lines[1], lines[2].substr(8), lines[3]})},
      {"record not base64", joined({lines[0], "not base64 at all!", lines[2], lines[3]})},
      {"record too short", joined({lines[0], lines[1].substr(0, 96), lines[2], lines[3]})},
      {"global signature too short",
       joined({lines[0], lines[1], lines[2], lines[3].substr(0, 84)})},
      {"lines swapped", joined({lines[0], lines[3], lines[2], lines[1]})},
      {"windows line ends", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]},
      {"public key in place of a signature", *decode_base64(key_text_)},
  };
  for (const auto& [name, text] : malformed) cases.push_back({name, text, data_});

  for (const auto& [name, signature, data] : cases) {
    EXPECT_FALSE(verify_signature(key_, signature, bytes_of(data))) << name;
  }
  // The unaltered signatures hold, so each refusal above is the alteration's doing, and the other
  // key's hold under that key.
  const auto other_key = parse_public_key(fixture("other.pub.base64")).value();
  for (const auto& form : kForms) {
    EXPECT_TRUE(verify_signature(key_, fixture(form.signature), bytes_of(data_))) << form.name;
    EXPECT_TRUE(verify_signature(other_key, fixture(form.by_other_key), bytes_of(data_)))
        << form.name;
    EXPECT_FALSE(verify_signature(other_key, fixture(form.signature), bytes_of(data_)))
        << form.name;
  }
  // The last line may lack its newline: the four lines are complete without it.
  EXPECT_TRUE(verify_signature(key_, good.substr(0, good.size() - 1), bytes_of(data_)));
}

TEST_F(MinisignTest, ReadsThePublicKeyAsTheBuildCarriesIt) {
  const auto key = parse_public_key(key_text_);
  ASSERT_TRUE(key);
  // The key id the public-key file names in its comment, as minisign prints it: the
  // little-endian number in upper-case hex, without leading zeros.
  const auto file = *decode_base64(key_text_);
  unsigned long long id = 0;
  // Byte 7 is the most significant, so the loop starts there and shifts each earlier byte in below
  // it. An id whose bytes are 01 followed by seven zeros becomes 1 and prints as "1".
  for (int i = 7; i >= 0; --i) id = (id << 8) | key->key_id[i];
  // Sixteen hex digits for 64 bits, and the closing null.
  char printed[17];
  std::snprintf(printed, sizeof printed, "%llX", id);
  EXPECT_NE(file.find(std::string("minisign public key ") + printed), std::string::npos) << file;
  // With all 16 digits of the id (15 keys in 16) the text is 152 characters; fewer may be shorter.
  EXPECT_EQ(lines_of(file).at(1).size(), 56u);
  if (std::strlen(printed) == 16) {
    EXPECT_EQ(key_text_.size(), 152u);
  }

  const auto key_line = lines_of(file).at(1);
  // Cutting the key line to 52 characters leaves 39 decoded bytes instead of 42. The case with
  // another algorithm keeps all 56 characters, so its length cannot be the reason for the refusal.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"empty", ""},
      {"the key line alone", key_line},
      {"not base64", std::string(152, '!')},
      {"one line", support::encode_base64(key_line + "\n")},
      {"no comment prefix", support::encode_base64("minisign public key\n" + key_line + "\n")},
      {"short record",
       support::encode_base64(lines_of(file)[0] + "\n" + key_line.substr(0, 52) + "\n")},
      {"other algorithm",
       support::encode_base64(lines_of(file)[0] + "\n" + "Rk" + key_line.substr(2) + "\n")},
  };
  for (const auto& [name, candidate] : refused) EXPECT_FALSE(parse_public_key(candidate)) << name;
}

TEST(Base64Test, DecodesOnlyCanonicalPaddedText) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("Zg=="), "f");
  EXPECT_EQ(decode_base64("Zm8="), "fo");
  EXPECT_EQ(decode_base64("Zm9v"), "foo");
  // The length is given because a string built from the bare literal would end at its first null
  // byte.
  EXPECT_EQ(decode_base64("AP8A"), std::string("\0\xff\0", 3));
  // "Zh==" and "Zm9=" have the right length and padding, but their last character carries bits
  // that belong to no byte. A lenient decoder would read "Zh==" as "f", giving two spellings for
  // one value. The last two use the URL alphabet.
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n",
                           "Zm 9v", "Zm9-", "Zm9_"}) {
    EXPECT_FALSE(decode_base64(text)) << text;
  }
}

}  // namespace
}  // namespace tindlemarsh::update
