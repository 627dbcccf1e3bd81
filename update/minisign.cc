/*
 * Reads minisign public keys and detached signatures and checks data against them with libsodium.
 * read_signature does what needs no data: layout, key id and the global signature over the trusted
 * comment. verify_signature adds the check of bytes in memory, and signs_file that of a file.
 * signs_file does not look at the key id or the comment again, so its signature must come from
 * read_signature with the same key.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "support/base64.h"
#include "update/mapped_file.h"

namespace tindlemarsh::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Both records start with a 2-byte algorithm and an 8-byte key id. The key makes 42 bytes in all,
// the signature below 74.
constexpr std::size_t kKeyRecordSize = 2 + 8 + 32;
constexpr std::size_t kSignatureRecordSize = 2 + 8 + 64;
constexpr std::size_t kEd25519SignatureSize = 64;

// "a\nb\n" gives two lines, "a\nb\n\n" three with the last one empty, and empty text one empty
// line. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  // One final line break is allowed; an empty last line beyond it is not.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string_view> lines;
  while (true) {
    const auto at = text.find('\n');
    lines.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return lines;
    text.remove_prefix(at + 1);
  }
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// libsodium's verification and hashing need no sodium_init(): they choose no implementation at
// run time and draw no random numbers.
bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  // The length is tested first because libsodium takes a bare pointer and reads 64 bytes from it.
  return signature.size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest{};
  if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

// The string is a container for raw bytes and may hold nulls.
std::optional<std::string> decode_base64(std::string_view text) {
  const auto bytes = support::decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->span().begin(), bytes->span().end());
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  // Must stay alive while `lines` is in use, since the lines are views into it.
  const auto file = decode_base64(text);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  const auto record = decode_base64(lines[1]);
  // A key record is always marked "Ed". The "ED" form exists for signatures alone.
  if (!record || record->size() != kKeyRecordSize || record->substr(0, 2) != "Ed") {
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(record->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(record->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

std::optional<ReleaseSignature> read_signature(const PublicKey& key,
                                               std::string_view signature_file) {
  const auto lines = lines_of(signature_file);
  // The four lines are the untrusted comment, the signature record, the trusted comment and the
  // global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto record = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!record || record->size() != kSignatureRecordSize || !global ||
      global->size() != kEd25519SignatureSize) {
    return std::nullopt;
  }
  const std::string_view algorithm = std::string_view(*record).substr(0, 2);
  const auto key_id = bytes_of(std::string_view(*record).substr(2, 8));
  // A signature by another key is refused here by its id, before any cryptographic check.
  if ((algorithm != "Ed" && algorithm != "ED") ||
      !std::equal(key_id.begin(), key_id.end(), key.key_id.begin(), key.key_id.end())) {
    return std::nullopt;
  }

  // The global signature binds the trusted comment to this very signature.
  ReleaseSignature read;
  read.prehashed = algorithm == "ED";
  // The size check above leaves exactly 64 bytes after the first 10, which fill the array.
  const auto signature = bytes_of(std::string_view(*record).substr(10));
  std::copy(signature.begin(), signature.end(), read.signature.begin());
  read.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  // The signed message is the 64 signature bytes followed by the comment without its prefix.
  // Changing either one, or pairing a comment with another signature, makes the check fail.
  std::string signed_comment(record->substr(10));
  signed_comment.append(read.trusted_comment);
  if (!ed25519_verify(key, bytes_of(*global), bytes_of(signed_comment))) return std::nullopt;
  return read;
}

std::optional<std::string> verify_signature(const PublicKey& key, std::string_view signature_file,
                                            std::span<const std::uint8_t> data) {
  auto signature = read_signature(key, signature_file);
  if (!signature) return std::nullopt;
  bool signed_data = false;
  if (signature->prehashed) {
    const auto digest = blake2b512(data);
    // A failed hash leaves this false, so it counts as a bad signature.
    signed_data = digest && ed25519_verify(key, signature->signature, *digest);
  } else {
    signed_data = ed25519_verify(key, signature->signature, data);
  }
  if (!signed_data) return std::nullopt;
  return std::move(signature->trusted_comment);
}

bool signs_file(const PublicKey& key, const ReleaseSignature& signature,
                const std::filesystem::path& file) {
  if (!signature.prehashed) {
    const auto mapped = MappedFile::open(file);
    // A file that cannot be mapped counts as not signed.
    return mapped && ed25519_verify(key, signature.signature, mapped->bytes());
  }
  std::ifstream in(file, std::ios::binary);
  crypto_generichash_state state;
  // The 64 is the digest length and must match the size asked for in the final step.
  if (!in || crypto_generichash_init(&state, nullptr, 0, 64) != 0) return false;
  std::vector<char> piece(std::size_t{1} << 16);
  // The last read usually falls short and ends the loop, but gcount still gives its bytes and they
  // are hashed first. A file of 70000 bytes is taken as 65536 and then 4464.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count > 0 &&
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                  count) != 0) {
      return false;
    }
  }
  // Reaching the end also sets the stream's fail state, so only bad() tells a read error from a
  // normal end.
  if (in.bad()) return false;
  std::array<std::uint8_t, 64> digest{};
  if (crypto_generichash_final(&state, digest.data(), digest.size()) != 0) return false;
  return ed25519_verify(key, signature.signature, digest);
}

}  // namespace tindlemarsh::update
