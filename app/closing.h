#pragma once

namespace tindlemarsh::app {

// Called once the window has closed, before the program waits for the commands still running:
// ends the hosted exchanges they wait on, so that the program ends within seconds rather than at
// the transport's own time-outs. Any thread.
void end_network_exchanges();

}  // namespace tindlemarsh::app
