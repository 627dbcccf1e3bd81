#include <malloc.h>

#include "platform/large_blocks.h"

namespace tindlemarsh::platform {

void return_large_blocks_when_freed() {
  // By default the allocator raises this bound to the largest block freed so far: once the
  // start's answer of a long history was freed, every later one of its size was carved from
  // the heap, and the heap kept tens of megabytes that a start needed only once. A fixed bound
  // turns that off.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

}  // namespace tindlemarsh::platform
