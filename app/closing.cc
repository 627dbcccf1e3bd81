#include "app/closing.h"

namespace tindlemarsh::app {

void end_network_exchanges() {
  // The process's HTTPS client cannot yet cut an exchange short: the window then waits its
  // closing patience and ends the process with the command still waiting.
}

}  // namespace tindlemarsh::app
