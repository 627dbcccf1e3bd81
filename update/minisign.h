#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindlemarsh::update {

// A release-signing public key: the key id and the Ed25519 key of a minisign key record.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the key as the build carries it: the base64 text of the whole minisign public-key file
// (152 characters for most keys), whose second line holds the key record.
std::optional<PublicKey> parse_public_key(std::string_view text);

// Checks a detached minisign signature (the text of a .minisig file) of `data`: the signature,
// in the plain ("Ed") or the BLAKE2b-512 prehashed ("ED") form, by the key with the same key id,
// and the trusted comment by the global signature. Gives the trusted comment when all hold.
std::optional<std::string> verify_signature(const PublicKey& key, std::string_view signature_file,
                                            std::span<const std::uint8_t> data);

// A detached signature checked as far as it can be without the signed file: it is by the key
// with its key id, and its trusted comment holds under the global signature.
struct ReleaseSignature {
  // The BLAKE2b-512 prehashed ("ED") form, else the plain ("Ed") one.
  bool prehashed = false;
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
};
std::optional<ReleaseSignature> read_signature(const PublicKey& key,
                                               std::string_view signature_file);

// Whether `signature` signs the file's bytes. The file is read piece by piece for the prehashed
// form; the plain form signs the whole file at once and is checked over a read-only mapping of
// it, so neither form copies the file into the program's memory.
bool signs_file(const PublicKey& key, const ReleaseSignature& signature,
                const std::filesystem::path& file);

// Strict RFC 4648 base64: padded, canonical, nothing else in the text.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tindlemarsh::update
