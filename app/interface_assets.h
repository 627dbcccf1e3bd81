#pragma once

#include <span>

#include "shell/embedded_asset.h"

namespace tindlemarsh::app {

// The built interface (ui/), compressed into the executable at build time; generated.
std::span<const shell::EmbeddedAsset> interface_assets();

}  // namespace tindlemarsh::app
