#include "queue/connection_settings.h"

#include "queue/queue_store.h"

namespace tindlemarsh::queue {
namespace {

QueueResult<sqlite::Statement> run_pragma(sqlite::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  auto row = statement->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  if (!*row) return tl::unexpected(QueueError::database("Query returned no rows"));
  return std::move(*statement);
}

QueueResult<std::int64_t> integer_pragma(sqlite::Connection& connection, std::string_view sql) {
  auto statement = run_pragma(connection, sql);
  if (!statement) return tl::unexpected(statement.error());
  return statement->column_int64(0);
}

}  // namespace

QueueResult<ConnectionSettings> QueueStore::connection_settings() {
  ConnectionSettings settings;
  {
    auto journal = run_pragma(db_, "pragma journal_mode");
    if (!journal) return tl::unexpected(journal.error());
    // Copied because the column text belongs to the statement, which ends with this block.
    settings.journal_mode = std::string(journal->column_text(0));
  }
  auto synchronous = integer_pragma(db_, "pragma synchronous");
  if (!synchronous) return tl::unexpected(synchronous.error());
  auto foreign_keys = integer_pragma(db_, "pragma foreign_keys");
  if (!foreign_keys) return tl::unexpected(foreign_keys.error());
  auto secure_delete = integer_pragma(db_, "pragma secure_delete");
  if (!secure_delete) return tl::unexpected(secure_delete.error());
  auto busy_timeout = integer_pragma(db_, "pragma busy_timeout");
  if (!busy_timeout) return tl::unexpected(busy_timeout.error());
  settings.synchronous = *synchronous;
  settings.foreign_keys = *foreign_keys != 0;
  settings.secure_delete = *secure_delete != 0;
  settings.busy_timeout_milliseconds = *busy_timeout;
  return settings;
}

}  // namespace tindlemarsh::queue
