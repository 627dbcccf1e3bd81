/*
 * Reads, writes and deletes single rows of queue_metadata through cached statements, and turns
 * database failures into QueueError values. It opens no transaction, so a caller whose writes must
 * stand or fall together has to open one around them.
 */
#include "queue/queue_store.h"

namespace tindlemarsh::queue {

QueueResult<std::optional<std::string>> QueueStore::read_metadata(std::string_view key) {
  auto statement = db_.cached("select value from queue_metadata where key = ?1");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  (*statement)->bind(1, key);
  auto row = (*statement)->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  // A missing key is a success with an empty optional, which callers can tell from a failed read.
  if (!*row) return std::optional<std::string>();
  // A null or numeric value is refused here instead of being converted to text.
  if ((*statement)->column_type(0) != sqlite::ColumnType::Text) {
    return tl::unexpected(QueueError::database("Invalid column type at index 0"));
  }
  return std::optional<std::string>(std::string((*statement)->column_text(0)));
}

QueueResult<void> QueueStore::upsert_metadata(std::string_view key, std::string_view value) {
  auto statement = db_.cached(
      "insert into queue_metadata (key, value) values (?1, ?2) "
      "on conflict (key) do update set value = excluded.value");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  (*statement)->bind(1, key).bind(2, value);
  if (auto done = (*statement)->run(); !done)
    return tl::unexpected(QueueError::database(done.error()));
  return {};
}

QueueResult<void> QueueStore::delete_metadata(std::string_view key) {
  auto statement = db_.cached("delete from queue_metadata where key = ?1");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  (*statement)->bind(1, key);
  // Deleting an absent key matches no row and still succeeds.
  if (auto done = (*statement)->run(); !done)
    return tl::unexpected(QueueError::database(done.error()));
  return {};
}

}  // namespace tindlemarsh::queue
