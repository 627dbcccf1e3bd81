#pragma once

#include <string>

namespace tindlemarsh::app {

// Tells the worker why the program ends without its window: in a message box titled with the
// product's name, which the worker closes, and on Linux on standard error as well. Without a
// display the standard error is all there is. A test build (`automation`) given
// TINDLEMARSH_TEST_MESSAGE_FILE also writes there what the box shows, so that a test reads what
// the worker would. Main thread; call once nothing else of the program is held.
void tell_worker(const std::string& text, bool automation);

}  // namespace tindlemarsh::app
