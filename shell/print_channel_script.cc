// Prints the page's channel script for a transport ("webkit" or "webview2"), for the script's
// own test, which runs it in Node against a double of each web view's messaging.
#include <iostream>
#include <string_view>

#include "shell/page_channel.h"

int main(int argc, char** argv) {
  using tindlemarsh::shell::PageTransport;
  if (argc != 2) return 2;
  const std::string_view transport = argv[1];
  if (transport != "webkit" && transport != "webview2") return 2;
  std::cout << tindlemarsh::shell::channel_script(transport == "webkit" ? PageTransport::WebKit
                                                                        : PageTransport::WebView2);
  return 0;
}
