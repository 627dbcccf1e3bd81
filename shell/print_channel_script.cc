// Prints the page's channel script, for the script's own test, which runs it in Node against a
// double of each web view's messaging.
#include <iostream>

#include "shell/page_channel.h"

int main() {
  const std::string script = tindlemarsh::shell::channel_script();
  if (script.empty()) return 1;
  std::cout << script;
  return 0;
}
