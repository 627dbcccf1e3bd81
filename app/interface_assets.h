#pragma once

#include <span>

#include "platform/webview/embedded_asset.h"

namespace tindlemarsh::app {

// The built interface (ui/), compressed into the executable at build time; generated.
std::span<const platform::EmbeddedAsset> interface_assets();

}  // namespace tindlemarsh::app
