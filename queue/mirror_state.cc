/*
 * Keeps an in-memory copy of the stored events and metadata and decides when it may be reused.
 * mirror() compares SQLite's data_version with the one noted at the last read and rereads
 * everything when they differ or no copy is held. That number does not move for this connection's
 * own commits, so code that writes here must also call change_mirror or forget_mirror.
 */
#include "queue/queue_store.h"

namespace tindlemarsh::queue {

QueueResult<std::int64_t> QueueStore::read_data_version() {
  auto statement = db_.cached("pragma data_version");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  auto row = (*statement)->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  if (!*row) return tl::unexpected(QueueError::database("Query returned no rows"));
  return (*statement)->column_int64(0);
}

QueueResult<QueueMirror> QueueStore::read_mirror() {
  auto expected = count_events();
  if (!expected) return tl::unexpected(expected.error());
  MirrorMetadata metadata;
  auto mode = read_network_mode();
  if (!mode) return tl::unexpected(mode.error());
  metadata.network_mode = *mode;
  for (auto [key, target] :
       {std::pair{"last_attempt_at", &metadata.last_attempt_at},
        std::pair{"last_successful_sync_at", &metadata.last_successful_sync_at},
        std::pair{"last_failure_at", &metadata.last_failure_at}}) {
    auto value = read_metadata(key);
    if (!value) return tl::unexpected(value.error());
    *target = std::move(*value);
  }
  return QueueMirror::read(
      [this](const std::function<void(QueuedEventView &&)>& take) { return read_events(take); },
      *expected, std::move(metadata));
}

QueueResult<const QueueMirror*> QueueStore::mirror() {
  // The rows, the metadata and the version are read from one snapshot of the file; a savepoint
  // is a read transaction of its own outside an open write and nests inside one.
  if (auto begun = db_.execute("savepoint read_mirror"); !begun) {
    return tl::unexpected(QueueError::database(begun.error()));
  }
  // Run as a lambda so that an early error return still reaches the release below; returning
  // straight out would leave the savepoint open.
  const auto result = [&]() -> QueueResult<const QueueMirror*> {
    auto version = read_data_version();
    if (!version) return tl::unexpected(version.error());
    if (mirror_ && *version == mirror_data_version_) return &*mirror_;
    // Dropped first, so a failed reread leaves no outdated copy behind.
    mirror_.reset();
    auto read = read_mirror();
    if (!read) return tl::unexpected(read.error());
    mirror_ = std::move(*read);
    mirror_data_version_ = *version;
    return &*mirror_;
  }();
  if (auto released = db_.execute("release read_mirror"); !released) {
    forget_mirror();
    return tl::unexpected(QueueError::database(released.error()));
  }
  return result;
}

void QueueStore::forget_mirror() { mirror_.reset(); }

// With no copy held there is nothing to keep in step: the next mirror() reads the changed rows.
void QueueStore::change_mirror(const std::function<void(QueueMirror&)>& change) {
  if (!mirror_) return;
  change(*mirror_);
  if (write_open_) mirror_ahead_of_file_ = true;
}

}  // namespace tindlemarsh::queue
