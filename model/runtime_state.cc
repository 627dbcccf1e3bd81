/*
 * Folds events into a worker's state and decides which kind of event each mode accepts.
 * apply_event overwrites fields without consulting is_event_allowed, so a caller recording a new
 * event must ask the latter first. Neither function keeps anything between calls.
 */
#include "model/runtime_state.h"

namespace tindlemarsh::model {

void apply_event(WorkerRuntimeState& state, DesktopEventKind kind,
                 const std::optional<std::string>& work_context, const std::string& occurred_at) {
  switch (kind) {
    case DesktopEventKind::StartWork:
      state.mode = RuntimeMode::Working;
      state.work_context = work_context;
      state.active_since = occurred_at;
      state.session_started_at = occurred_at;
      break;
    case DesktopEventKind::StopWork:
      // Clears the context and both timestamps too, so a stopped worker compares equal to one with
      // no events.
      state = WorkerRuntimeState{};
      break;
    case DesktopEventKind::SwitchContext:
      state.mode = RuntimeMode::Working;
      state.work_context = work_context;
      state.active_since = occurred_at;
      break;
    case DesktopEventKind::StartBreak:
      // The context and session start stay untouched, so EndBreak resumes the work that was
      // interrupted.
      state.mode = RuntimeMode::Break;
      state.active_since = occurred_at;
      break;
    case DesktopEventKind::EndBreak:
      state.mode = RuntimeMode::Working;
      state.active_since = occurred_at;
      break;
    case DesktopEventKind::WorkerNote:
      break;
  }
}

bool is_event_allowed(RuntimeMode mode, DesktopEventKind kind) {
  switch (mode) {
    case RuntimeMode::Idle:
      return kind == DesktopEventKind::StartWork;
    case RuntimeMode::Working:
      return kind == DesktopEventKind::StopWork || kind == DesktopEventKind::SwitchContext ||
             kind == DesktopEventKind::StartBreak || kind == DesktopEventKind::WorkerNote;
    case RuntimeMode::Break:
      return kind == DesktopEventKind::StopWork || kind == DesktopEventKind::EndBreak ||
             kind == DesktopEventKind::WorkerNote;
  }
  // Reached only by a mode outside the enumerators, which permits nothing.
  return false;
}

}  // namespace tindlemarsh::model
