/*
 * Decides which addresses belong to the page and answers requests for them from the embedded
 * files. asset_path() does the origin check, and both may_navigate() and page_asset() rest on it,
 * so what may be shown and what is served cannot drift apart.
 */
#include "shell/page_boundary.h"

namespace tindlemarsh::shell {

std::string_view asset_path(std::string_view uri) {
  if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return {};
  std::string_view path = uri.substr(kPageOrigin.size());
  if (path.empty() || path.front() != '/') return {};
  return path.substr(0, path.find_first_of("?#"));
}

bool may_navigate(std::string_view uri) { return !asset_path(uri).empty(); }

tl::expected<PageAsset, AssetRefusal> page_asset(std::span<const EmbeddedAsset> assets,
                                                 std::string_view content_security_policy,
                                                 std::string_view uri, std::string_view method) {
  std::string_view path = asset_path(uri);
  if (path == "/") path = "/index.html";
  const EmbeddedAsset* asset = path.empty() ? nullptr : find_asset(assets, path);
  // A foreign address, an unknown path and a wrong method all get the same refusal, before
  // anything is inflated.
  if (asset == nullptr || method != "GET") {
    return tl::unexpected(AssetRefusal{AssetRefusal::Kind::NotFound, "Not found"});
  }
  auto bytes = inflate_asset(*asset);
  if (!bytes) return tl::unexpected(AssetRefusal{AssetRefusal::Kind::Damaged, bytes.error()});

  PageAsset answer;
  answer.bytes = std::move(*bytes);
  answer.content_type = std::string(asset->content_type);
  answer.mime_type = answer.content_type.substr(0, answer.content_type.find(';'));
  answer.headers = {
      {"Content-Type", answer.content_type},
      {"Content-Security-Policy", std::string(content_security_policy)},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return answer;
}

}  // namespace tindlemarsh::shell
