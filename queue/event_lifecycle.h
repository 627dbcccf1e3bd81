#pragma once

#include <optional>
#include <string_view>

namespace tindlemarsh::queue {

// Delivery state of a stored event. queued, held_offline and syncing still wait for delivery;
// synced and rejected are final.
enum class EventLifecycle { Queued, HeldOffline, Syncing, Synced, Rejected };

std::string_view lifecycle_name(EventLifecycle lifecycle);
std::optional<EventLifecycle> parse_lifecycle(std::string_view name);

enum class NetworkMode { Online, Offline };

std::string_view network_mode_name(NetworkMode mode);
std::optional<NetworkMode> parse_network_mode(std::string_view name);

}  // namespace tindlemarsh::queue
