// The minisign texts the updater reads: the public-key text a build carries and the detached
// signature that comes with a release, with the release its trusted comment names. Each input is
// tried as all of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/invariant.h"
#include "support/base64.h"
#include "update/minisign.h"
#include "update/trusted_comment.h"

namespace {

using tindlemarsh::fuzz::require;
namespace update = tindlemarsh::update;

// A throwaway signing key: the seed corpus holds signatures by it of kSignedData, so that the
// fuzzer starts from signatures that verify. Its secret half was not kept.
constexpr std::string_view kPublicKeyText =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjJGRTI4RkQ4ODVBQUYzMgpS"
    "V1F5cjFxSS9TaitzaCtab0hvYUFZd3RadUsydEc2SU5PZEF5dkNXOVhOTExTYnNYUlFidDQ4RAo=";
constexpr std::string_view kSignedData = "Tindlemarsh Desktop release\n";
constexpr std::string_view kOtherData = "Tindlemarsh Desktop release!\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The text of the key file for this key, as a build would carry it.
std::string key_text(const update::PublicKey& key) {
  std::string record = "Ed";
  record.append(key.key_id.begin(), key.key_id.end());
  record.append(key.key.begin(), key.key.end());
  return tindlemarsh::support::encode_base64("untrusted comment: minisign public key\n" +
                                             tindlemarsh::support::encode_base64(record) + "\n");
}

// The text after the prefix of the third line, where a signature file keeps its trusted comment.
std::optional<std::string_view> third_line_after(std::string_view text, std::string_view prefix) {
  for (int line = 0; line < 2; ++line) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// A comment names a release only in the one form the release tooling writes.
void require_release_form(std::string_view comment) {
  const auto release = update::read_trusted_comment(comment);
  if (!release) return;
  require(comment == "tindlemarsh-desktop " + release->version + " " + release->platform_key + " " +
                         release->published,
          "a release's comment is exactly its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Strict base64 accepts only the one canonical text of its bytes.
  if (const auto decoded = update::decode_base64(text)) {
    require(tindlemarsh::support::encode_base64(*decoded) == text,
            "accepted base64 is the canonical text of its bytes");
  }

  if (const auto key = update::parse_public_key(text)) {
    const auto again = update::parse_public_key(key_text(*key));
    require(again && again->key_id == key->key_id && again->key == key->key,
            "a read key reads back from its written form");
  }

  // Comments are read as the release they name whether or not a signature holds, so that the
  // reader meets every comment, not only the few the fuzzer's signatures cover.
  require_release_form(text);
  if (const auto comment = third_line_after(text, "trusted comment: ")) {
    require_release_form(*comment);
  }

  static const auto signing_key = update::parse_public_key(kPublicKeyText);
  require(signing_key.has_value(), "the fuzzer's own key reads");
  if (const auto comment = update::verify_signature(*signing_key, text, bytes_of(kSignedData))) {
    require(comment == third_line_after(text, "trusted comment: "),
            "the verified comment is the signature file's trusted comment");
    require(!update::verify_signature(*signing_key, text, bytes_of(kOtherData)),
            "a signature holds for the signed data only");
  }
  return 0;
}
