/*
 * Asks the WebView2 loader for the installed runtime's version and words the message for a
 * computer without one.
 */
#include "shell/webview_runtime.h"

#include <windows.h>

#include <WebView2.h>

namespace tindlemarsh::shell {

bool webview2_runtime_available() {
  LPWSTR version = nullptr;
  // A null folder makes the loader look for the installed runtime.
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  const bool found = SUCCEEDED(result) && version != nullptr && version[0] != L'\0';
  // The loader allocates the string for its caller; freeing null does nothing.
  CoTaskMemFree(version);
  return found;
}

std::string missing_webview2_runtime_text(std::string_view product_name) {
  const std::string product(product_name);
  return product + " needs the Microsoft Edge WebView2 Runtime, which is not installed on this " +
         "computer.\n\nInstall the Evergreen WebView2 Runtime from Microsoft's download page, " +
         "https://developer.microsoft.com/microsoft-edge/webview2/ , then start " + product +
         " again.";
}

}  // namespace tindlemarsh::shell
