/*
 * Brings a queue database to schema version 2, steered by SQLite's user_version number. A database
 * at 0 gets the tables, index and metadata rows, one at 1 has its events copied into a new table,
 * one at 2 is left alone, and other numbers are refused. Both scripts begin and commit their own
 * transaction, and the runner rolls back when one fails, so tables and version change together or
 * not at all.
 */
#include "queue/schema.h"

#include <string>

namespace tindlemarsh::queue {
namespace {

// Shared by creation and upgrade. Strict typing makes SQLite refuse a value that cannot become the
// declared type, such as 'many' for an integer, and the lifecycle list has to hold each name the
// queue writes.
constexpr const char* kQueuedEventsTable = R"sql(
create table queued_events (
  event_id text primary key,
  sequence integer not null unique,
  lifecycle text not null
    check (lifecycle in ('queued', 'held_offline', 'syncing', 'synced', 'rejected')),
  payload_nonce blob not null,
  payload_ciphertext blob not null,
  created_at text not null,
  attempt_count integer not null default 0 check (attempt_count >= 0),
  recovery_count integer not null default 0 check (recovery_count >= 0),
  last_transition_at text not null,
  last_error text,
  server_event_id text,
  server_status text,
  server_received_at text,
  server_review_reason_codes text not null default '[]'
) strict;
)sql";

constexpr const char* kLifecycleIndex =
    "create index queued_events_lifecycle_sequence_idx on queued_events (lifecycle, sequence);";

// The version is written last, so an interrupted creation still reads as an empty database;
// the transaction keeps a second copy of the program from creating the tables at the same time.
std::string creation_script() {
  return std::string("begin immediate;") +
         "create table queue_metadata (key text primary key, value text not null) strict;" +
         kQueuedEventsTable + kLifecycleIndex +
         "insert into queue_metadata (key, value) values ('network_mode', 'online');"
         "insert into queue_metadata (key, value) values ('payload_encryption', 'aes_256_gcm');"
         "pragma user_version = 2;"
         "commit;";
}

// Renames the old table, copies its rows and drops it. Event id and sequence are copied unchanged
// because the payload's seal covers both. Only held events stay held; a simulated receipt or send
// becomes queued again with a note in last_error. The index comes after the drop because an old
// index keeps its name through the rename and would clash.
std::string upgrade_from_version_1_script() {
  return std::string("begin immediate;") + "alter table queued_events rename to queued_events_v1;" +
         kQueuedEventsTable +
         R"sql(
insert into queued_events (
  event_id, sequence, lifecycle, payload_nonce, payload_ciphertext, created_at, attempt_count,
  recovery_count, last_transition_at, last_error, server_event_id, server_status,
  server_received_at, server_review_reason_codes)
select
  event_id, sequence,
  case lifecycle when 'held_offline' then 'held_offline' else 'queued' end,
  payload_nonce, payload_ciphertext, created_at, attempt_count, recovery_count,
  last_transition_at,
  case lifecycle
    when 'simulated_acknowledged' then
      'A prior local-only receipt was returned to the hosted sync queue during upgrade.'
    when 'simulated_in_flight' then
      'An interrupted local simulation was returned to the hosted sync queue during upgrade.'
    else last_error
  end,
  null, null, null, '[]'
from queued_events_v1
order by sequence;
drop table queued_events_v1;
)sql" + kLifecycleIndex +
         R"sql(
update queue_metadata
  set value = case value when 'offline_simulation' then 'offline' else 'online' end
  where key = 'network_mode';
pragma user_version = 2;
commit;
)sql";
}

// A new, empty SQLite file reports 0.
QueueResult<std::int64_t> read_user_version(sqlite::Connection& connection) {
  auto statement = connection.prepare("pragma user_version");
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  auto row = statement->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  if (!*row) return tl::unexpected(QueueError::database("Query returned no rows"));
  return statement->column_int64(0);
}

// Runs a script that holds its own transaction; on failure nothing of it stays.
QueueResult<void> run_in_transaction(sqlite::Connection& connection, const std::string& script) {
  // The script stops at its first failing statement, which can leave the transaction open. The
  // rollback's own result is ignored, as it has nothing to undo when the begin itself failed.
  if (auto done = connection.execute(script); !done) {
    (void)connection.execute("rollback");
    return tl::unexpected(QueueError::database(done.error()));
  }
  return {};
}

}  // namespace

QueueResult<void> prepare_schema(sqlite::Connection& connection) {
  auto version = read_user_version(connection);
  if (!version) return tl::unexpected(version.error());
  switch (*version) {
    case kQueueSchemaVersion:
      return {};
    case 1:
      return run_in_transaction(connection, upgrade_from_version_1_script());
    case 0: {
      auto created = run_in_transaction(connection, creation_script());
      if (created) return created;
      // Another copy of the program may have created the schema in the meantime.
      auto now = read_user_version(connection);
      // The copy that lost the race fails on its begin or on the existing table, yet finds version
      // 2 here and succeeds.
      if (now && *now == kQueueSchemaVersion) return {};
      return created;
    }
    default:
      return tl::unexpected(QueueError::unsupported_schema_version(*version));
  }
}

}  // namespace tindlemarsh::queue
