#pragma once

#include <cstddef>
#include <string>

#include "queue/queued_event.h"

namespace tindlemarsh::queue {

// About how long an event's member is: room enough for most, so that writing one seldom grows.
inline constexpr std::size_t kTypicalEventJsonSize = 640;

// The event as the runtime snapshot lists it: compact JSON with every member, in the fixed order.
std::string event_snapshot_json(const QueuedEventView& event);
// The same, written at the end of `out`.
void append_event_snapshot_json(std::string& out, const QueuedEventView& event);

}  // namespace tindlemarsh::queue
