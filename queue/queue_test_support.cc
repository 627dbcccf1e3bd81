/*
 * Gives the queue tests a store and a plain second connection on the same file, and can rebuild
 * the older table layout there. Failures to open a database or run SQL are thrown as
 * std::runtime_error with the reported text, so tests can chain calls without checking results.
 */
#include "queue/queue_test_support.h"

#include <cstdio>
#include <stdexcept>

namespace tindlemarsh::queue::testing {

std::filesystem::path queue_file(const std::filesystem::path& directory) {
  return directory / std::string(kQueueDatabaseFile);
}

QueueStore open_queue(const std::filesystem::path& directory,
                      platform::MemoryCredentialStore& credentials) {
  auto store = QueueStore::open(queue_file(directory), credentials);
  if (!store) throw std::runtime_error(store.error().display_text());
  return std::move(*store);
}

// The lambda checks the result before connection_ is initialised, as a Connection cannot be made
// empty. With the timeout, a statement waits up to 5000 ms for a lock the store holds instead of
// failing at once.
RawDatabase::RawDatabase(const std::filesystem::path& database_file)
    : connection_([&] {
        auto opened = sqlite::Connection::open(database_file);
        if (!opened) throw std::runtime_error(opened.error());
        (void)opened->set_busy_timeout(5000);
        return std::move(*opened);
      }()) {}

void RawDatabase::execute(const std::string& sql) {
  if (auto done = connection_.execute(sql); !done) throw std::runtime_error(done.error());
}

std::vector<std::string> RawDatabase::column(const std::string& sql) {
  auto statement = connection_.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error());
  std::vector<std::string> values;
  while (true) {
    auto row = statement->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) break;
    // The text is copied because the view ends with the next step. A null and the text 'NULL' come
    // out alike.
    values.push_back(statement->column_type(0) == sqlite::ColumnType::Null
                         ? std::string("NULL")
                         : std::string(statement->column_text(0)));
  }
  return values;
}

// No row is an error just as two are; a single null comes back as "NULL".
std::string RawDatabase::single(const std::string& sql) {
  auto values = column(sql);
  if (values.size() != 1) throw std::runtime_error("expected one row: " + sql);
  return values.front();
}

// Ids and sequences are copied unchanged, or the payloads would no longer open. The server columns
// are dropped. `network_mode` is pasted into the SQL, so it must hold no single quote.
void downgrade_to_version_1(RawDatabase& raw, const std::string& network_mode) {
  raw.execute(
      "create table old_events (event_id text primary key, sequence integer not null unique, "
      "lifecycle text not null, payload_nonce blob not null, payload_ciphertext blob not null, "
      "created_at text not null, attempt_count integer not null default 0, recovery_count "
      "integer not null default 0, last_transition_at text not null, last_error text);"
      "insert into old_events select event_id, sequence, lifecycle, payload_nonce, "
      "payload_ciphertext, created_at, attempt_count, recovery_count, last_transition_at, "
      "last_error from queued_events;"
      "drop table queued_events; alter table old_events rename to queued_events;"
      "update queue_metadata set value = '" +
      network_mode + "' where key = 'network_mode'; pragma user_version = 1;");
}

std::string event_id(int n) {
  // 24 fixed characters, 12 digits and the ending zero make 37; n = 7 ends in 000000000007. n must
  // not be negative, since a minus sign would take a digit's place.
  char text[37];
  std::snprintf(text, sizeof text, "6f1c2a3b-4d5e-4f60-8a7b-%012d", n);
  return text;
}

}  // namespace tindlemarsh::queue::testing
