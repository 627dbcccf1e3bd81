#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tindlemarsh::model {

// What the worker did. The names are the one form used everywhere: command input, snapshot,
// encrypted payload, hosted sync and messages.
enum class DesktopEventKind {
  StartWork,
  StopWork,
  SwitchContext,
  StartBreak,
  EndBreak,
  WorkerNote
};

inline constexpr std::array<DesktopEventKind, 6> kAllEventKinds = {
    DesktopEventKind::StartWork,  DesktopEventKind::StopWork, DesktopEventKind::SwitchContext,
    DesktopEventKind::StartBreak, DesktopEventKind::EndBreak, DesktopEventKind::WorkerNote};

std::string_view event_kind_name(DesktopEventKind kind);
std::optional<DesktopEventKind> parse_event_kind(std::string_view name);

enum class RuntimeMode { Idle, Working, Break };

// "idle", "working", "break".
std::string_view runtime_mode_json_name(RuntimeMode mode);
// "Idle", "Working", "Break", as messages name the mode.
std::string_view runtime_mode_display_name(RuntimeMode mode);

}  // namespace tindlemarsh::model
