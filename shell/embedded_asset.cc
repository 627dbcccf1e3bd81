/*
 * Finds an embedded file by exact path and inflates it in one call into a buffer of its recorded
 * size.
 */
#include "shell/embedded_asset.h"

#include <zlib.h>

namespace tindlemarsh::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const auto& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

tl::expected<std::string, std::string> inflate_asset(const EmbeddedAsset& asset) {
  std::string bytes(asset.size, '\0');
  uLongf size = bytes.size();
  // zlib wants a non-null buffer even for an empty file.
  Bytef empty = 0;
  Bytef* target = bytes.empty() ? &empty : reinterpret_cast<Bytef*>(bytes.data());
  uLong consumed = asset.compressed_size;
  const int status = uncompress2(target, &size, asset.compressed, &consumed);
  // Z_OK alone is not enough: a stream that ends early leaves `size` below asset.size, and bytes
  // after its end leave `consumed` below compressed_size. Either one counts as damage.
  if (status != Z_OK || size != asset.size || consumed != asset.compressed_size) {
    return tl::unexpected(std::string("The embedded file ") + std::string(asset.path) +
                          " is damaged.");
  }
  return bytes;
}

}  // namespace tindlemarsh::shell
