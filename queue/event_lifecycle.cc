/*
 * Converts lifecycle states and network modes to their stored names and back; parsing a lifecycle
 * goes through lifecycle_name, so its names are spelled in one place.
 */
#include "queue/event_lifecycle.h"

#include <array>

namespace tindlemarsh::queue {
namespace {

// Parsing tries just these states, so a state added to the enum must be listed here too, or its
// name is not recognised.
constexpr std::array<EventLifecycle, 5> kLifecycles = {
    EventLifecycle::Queued, EventLifecycle::HeldOffline, EventLifecycle::Syncing,
    EventLifecycle::Synced, EventLifecycle::Rejected};

}  // namespace

std::string_view lifecycle_name(EventLifecycle lifecycle) {
  switch (lifecycle) {
    case EventLifecycle::Queued:
      return "queued";
    case EventLifecycle::HeldOffline:
      return "held_offline";
    case EventLifecycle::Syncing:
      return "syncing";
    case EventLifecycle::Synced:
      return "synced";
    case EventLifecycle::Rejected:
      return "rejected";
  }
  return "";
}

std::optional<EventLifecycle> parse_lifecycle(std::string_view name) {
  for (auto lifecycle : kLifecycles) {
    if (lifecycle_name(lifecycle) == name) return lifecycle;
  }
  // The match is exact and case-sensitive, so "Queued" gives no state.
  return std::nullopt;
}

std::string_view network_mode_name(NetworkMode mode) {
  return mode == NetworkMode::Online ? "online" : "offline";
}

std::optional<NetworkMode> parse_network_mode(std::string_view name) {
  if (name == "online") return NetworkMode::Online;
  if (name == "offline") return NetworkMode::Offline;
  return std::nullopt;
}

}  // namespace tindlemarsh::queue
