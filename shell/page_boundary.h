#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "shell/embedded_asset.h"

namespace tindlemarsh::shell {

// The page's own origin: its assets are served from memory under it, and nothing else is shown.
inline constexpr std::string_view kPageOrigin = "app://localhost";

// The part of an address after the page's origin, without query or fragment; empty when the
// address is not of the page's own origin.
std::string_view asset_path(std::string_view uri);

// Only the page's own origin may be shown, in the window or in any frame: an outside page (any
// other origin, file:, data:) would otherwise get the command channel.
bool may_navigate(std::string_view uri);

// An asset as the web view receives it.
struct PageAsset {
  std::string bytes;
  std::string content_type;  // with its parameters, e.g. "text/html; charset=utf-8"
  std::string mime_type;     // without them
  // Sent with every asset, the content-security policy among them.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct AssetRefusal {
  enum class Kind { NotFound, Damaged };
  Kind kind;
  std::string text;  // fixed
};

// What a request for `uri` with `method` is answered with: the asset of the page's origin at
// that path ("/" is the page itself), or a refusal. Only GET is served.
tl::expected<PageAsset, AssetRefusal> page_asset(std::span<const EmbeddedAsset> assets,
                                                 std::string_view content_security_policy,
                                                 std::string_view uri, std::string_view method);

}  // namespace tindlemarsh::shell
