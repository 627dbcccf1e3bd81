#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "queue/queued_event.h"

namespace tindlemarsh::queue {

// About how long an event's member is: room enough for most, so that writing one seldom grows.
inline constexpr std::size_t kTypicalEventJsonSize = 640;

// The event as the runtime snapshot lists it: compact JSON with every member, in the fixed order.
std::string event_snapshot_json(const QueuedEventView& event);
// The same, written at the end of `out`.
void append_event_snapshot_json(std::string& out, const QueuedEventView& event);
// The event that a text written by event_snapshot_json holds, exactly; none for any other text.
std::optional<QueuedEventView> read_event_snapshot_json(std::string_view member);

}  // namespace tindlemarsh::queue
