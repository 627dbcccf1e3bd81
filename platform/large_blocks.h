#pragma once

namespace tindlemarsh::platform {

// Gives each large block (a whole answer, the history's text) memory of its own that goes back
// to the system when it is freed. Called once, first thing in main.
void return_large_blocks_when_freed();

}  // namespace tindlemarsh::platform
