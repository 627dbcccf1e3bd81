#include "runtime/record_worker_event.h"

#include "model/text_rules.h"
#include "support/uuid.h"

namespace tindlemarsh::runtime {

using queue::QueueError;

queue::QueueResult<void> record_worker_event(queue::QueueStore& store,
                                             const RecordWorkerEventInput& input) {
  const auto uuid = support::parse_uuid(input.event_id);
  if (!uuid) return tl::unexpected(QueueError::message("The local event ID is invalid."));
  if (uuid->is_nil())
    return tl::unexpected(QueueError::message("The local event ID cannot be empty."));

  // From the repeat check to the insert, no other connection to the file can record: two
  // copies of the program would otherwise both pass against the same state, or take the same
  // sequence.
  auto write = store.begin_write();
  if (!write) return tl::unexpected(write.error());

  // Read inside the write, so it is the file's state: another tool's change is read in first.
  auto mirror = store.mirror();
  if (!mirror) return tl::unexpected(mirror.error());
  // A retry in another textual form of the same UUID is the same event.
  if ((*mirror)->contains(*uuid)) return {};
  // A copy: recording the event changes the mirror.
  const model::WorkerRuntimeState runtime = (*mirror)->runtime();

  if (!model::is_event_allowed(runtime.mode, input.kind)) {
    return tl::unexpected(QueueError::message(
        std::string(model::event_kind_name(input.kind)) + " is not allowed while the runtime is " +
        std::string(model::runtime_mode_display_name(runtime.mode)) + "."));
  }

  auto work_context = model::normalize_optional_text(input.work_context,
                                                     model::kWorkContextMaxChars, "work context");
  if (!work_context) return tl::unexpected(QueueError::message(work_context.error()));
  auto note = model::normalize_optional_text(input.note, model::kNoteMaxChars, "worker note");
  if (!note) return tl::unexpected(QueueError::message(note.error()));

  if (input.kind == model::DesktopEventKind::WorkerNote && !*note) {
    return tl::unexpected(QueueError::message("Enter a note first."));
  }
  const bool opens_context = input.kind == model::DesktopEventKind::StartWork ||
                             input.kind == model::DesktopEventKind::SwitchContext;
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
