#include "platform/large_blocks.h"

namespace tindlemarsh::platform {

// The process heap already gives every block of more than about half a megabyte memory of its
// own, and hands it back when the block is freed.
void return_large_blocks_when_freed() {}

}  // namespace tindlemarsh::platform
