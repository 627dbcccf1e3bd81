#include "runtime/record_worker_event.h"

#include "platform/uuid.h"
#include "runtime/text_rules.h"

namespace tindlemarsh::runtime {

using queue::QueueError;

queue::QueueResult<void> record_worker_event(queue::QueueStore& store,
                                             const RecordWorkerEventInput& input) {
  const auto uuid = platform::parse_uuid(input.event_id);
  if (!uuid) return tl::unexpected(QueueError::message("The local event ID is invalid."));
  if (uuid->is_nil())
    return tl::unexpected(QueueError::message("The local event ID cannot be empty."));

  // From the repeat check to the insert, no other connection to the file can record: two
  // copies of the program would otherwise both pass against the same state, or take the same
  // sequence.
  auto write = store.begin_write();
  if (!write) return tl::unexpected(write.error());

  // Read inside the write, so it is the file's state: another tool's change is read in first.
  auto held = store.held();
  if (!held) return tl::unexpected(held.error());
  // A retry in another textual form of the same UUID is the same event.
  if ((*held)->contains(*uuid)) return {};
  // A copy: recording the event changes what is held.
  const WorkerRuntimeState runtime = (*held)->runtime();

  if (!is_event_allowed(runtime.mode, input.kind)) {
    return tl::unexpected(QueueError::message(
        std::string(event_kind_name(input.kind)) + " is not allowed while the runtime is " +
        std::string(runtime_mode_display_name(runtime.mode)) + "."));
  }

  auto work_context =
      normalize_optional_text(input.work_context, kWorkContextMaxChars, "work context");
  if (!work_context) return tl::unexpected(QueueError::message(work_context.error()));
  auto note = normalize_optional_text(input.note, kNoteMaxChars, "worker note");
  if (!note) return tl::unexpected(QueueError::message(note.error()));

  if (input.kind == DesktopEventKind::WorkerNote && !*note) {
    return tl::unexpected(QueueError::message("Enter a note first."));
  }
  const bool opens_context =
      input.kind == DesktopEventKind::StartWork || input.kind == DesktopEventKind::SwitchContext;
  if (opens_context && !*work_context) {
    return tl::unexpected(QueueError::message("Choose or enter the work context first."));
  }

  // Only opening a context takes the typed one; every other event carries the one in force.
  const std::optional<std::string>& stored_context =
      opens_context ? *work_context : runtime.work_context;
  // Stored and later sent in the one form the hosted service takes.
  if (auto recorded = store.record_event(uuid->to_string(), input.kind, stored_context, *note);
      !recorded) {
    return recorded;
  }
  return write->commit();
}

}  // namespace tindlemarsh::runtime
