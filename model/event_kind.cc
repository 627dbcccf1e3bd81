/*
 * Maps event kinds and runtime modes to fixed texts, and finds a kind by running the same mapping
 * backwards, so each kind's name is written once. The returned views point at string literals and
 * stay valid.
 */
#include "model/event_kind.h"

namespace tindlemarsh::model {

std::string_view event_kind_name(DesktopEventKind kind) {
  switch (kind) {
    case DesktopEventKind::StartWork:
      return "start_work";
    case DesktopEventKind::StopWork:
      return "stop_work";
    case DesktopEventKind::SwitchContext:
      return "switch_context";
    case DesktopEventKind::StartBreak:
      return "start_break";
    case DesktopEventKind::EndBreak:
      return "end_break";
    case DesktopEventKind::WorkerNote:
      return "worker_note";
  }
  // Reached by a value without a case above. The switch has no default label, so compilers can
  // warn about an enumerator left out.
  return "";
}

std::optional<DesktopEventKind> parse_event_kind(std::string_view name) {
  for (auto kind : kAllEventKinds) {
    // The match is exact, so "Start_Work" finds nothing. A new kind must be in kAllEventKinds to
    // be found.
    if (event_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string_view runtime_mode_json_name(RuntimeMode mode) {
  switch (mode) {
    case RuntimeMode::Idle:
      return "idle";
    case RuntimeMode::Working:
      return "working";
    case RuntimeMode::Break:
      return "break";
  }
  return "";
}

std::string_view runtime_mode_display_name(RuntimeMode mode) {
  switch (mode) {
    case RuntimeMode::Idle:
      return "Idle";
    case RuntimeMode::Working:
      return "Working";
    case RuntimeMode::Break:
      return "Break";
  }
  return "";
}

}  // namespace tindlemarsh::model
