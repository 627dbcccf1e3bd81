#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tindlemarsh::shell {

// One file of the interface, compressed with zlib inside the executable. Tables of these are
// generated at build time (tools/embed_assets.cc) and live for the whole process.
struct EmbeddedAsset {
  std::string_view path;          // from the page's root, e.g. "/index.html"
  std::string_view content_type;  // e.g. "text/html; charset=utf-8"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // after decompression
};

// The asset at exactly that path, or nullptr.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The asset's bytes, or a fixed text when its compressed form is damaged.
tl::expected<std::string, std::string> inflate_asset(const EmbeddedAsset& asset);

}  // namespace tindlemarsh::shell
