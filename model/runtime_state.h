#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/event_kind.h"

namespace tindlemarsh::model {

// The worker's state, never stored: always the replay of every stored event.
struct WorkerRuntimeState {
  RuntimeMode mode = RuntimeMode::Idle;
  std::optional<std::string> work_context;
  std::optional<std::string> active_since;
  std::optional<std::string> session_started_at;

  friend bool operator==(const WorkerRuntimeState&, const WorkerRuntimeState&) = default;
};

// Applies one event, trusting the stored order: transitions are checked when recorded.
void apply_event(WorkerRuntimeState& state, DesktopEventKind kind,
                 const std::optional<std::string>& work_context, const std::string& occurred_at);

bool is_event_allowed(RuntimeMode mode, DesktopEventKind kind);

}  // namespace tindlemarsh::model
