#pragma once

#include <string>
#include <string_view>

namespace tindlemarsh::shell {

// Whether the system has a WebView2 runtime the window can use, asked of the SDK's loader.
bool webview2_runtime_available();

// What the worker is told when there is none, naming it and where to get it.
std::string missing_webview2_runtime_text(std::string_view product_name);

}  // namespace tindlemarsh::shell
