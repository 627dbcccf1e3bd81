#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/event_kind.h"
#include "platform/credential_store.h"
#include "queue/connection_settings.h"
#include "queue/event_lifecycle.h"
#include "queue/payload_cipher.h"
#include "queue/payload_codec.h"
#include "queue/queue_error.h"
#include "queue/queue_mirror.h"
#include "queue/queued_event.h"
#include "queue/sqlite.h"
#include "queue/sync_records.h"
#include "support/uuid.h"

namespace tindlemarsh::queue {

inline constexpr std::string_view kQueueDatabaseFile = "explicit-worker-events-v1.sqlite3";
inline constexpr std::string_view kRecoveryNote =
    "Recovered an interrupted hosted delivery. The event remains queued for an idempotent retry.";

// A stored row before its payload is opened. It borrows the row's columns: valid only while
// the statement that read it stays on that row.
struct QueuedEventRow {
  std::string_view event_id;
  std::int64_t sequence = 0;
  std::string_view lifecycle;
  std::span<const std::uint8_t> payload_nonce;
  std::span<const std::uint8_t> payload_ciphertext;
  std::int64_t attempt_count = 0;
  std::int64_t recovery_count = 0;
  std::string_view last_transition_at;
  std::optional<std::string_view> last_error;
  std::optional<std::string_view> server_event_id;
  std::optional<std::string_view> server_status;
  std::optional<std::string_view> server_received_at;
  std::string_view server_review_reason_codes;
};

class QueueStore;

// A change of the queue that holds the database's write lock from its start: rolled back unless
// committed, and then what the store holds in memory is dropped if the change had reached it.
class QueueWrite {
 public:
  QueueWrite(sqlite::Transaction transaction, QueueStore& store)
      : transaction_(std::move(transaction)), store_(&store) {}
  QueueWrite(QueueWrite&& other) noexcept
      : transaction_(std::move(other.transaction_)), store_(std::exchange(other.store_, nullptr)) {}
  QueueWrite& operator=(QueueWrite&&) = delete;
  ~QueueWrite();

  QueueResult<void> commit();

 private:
  sqlite::Transaction transaction_;
  QueueStore* store_;
};

// The local encrypted event queue: one SQLite connection and the payload cipher. One per
// process; every call must happen under the queue lock, since the connection has no mutex.
//
// It mirrors every event, opened, in memory (QueueMirror), read in full at the first use and
// then kept up to date by each change made through it. A change whose transaction fails drops
// the mirror. A change another connection commits (another tool on the file) is noticed by the
// database's data version at the next use, and everything is read again, every row opened.
class QueueStore {
 public:
  // In order: the key from the credential store, the folder, the connection and its pragmas,
  // the schema, the cipher, and the return of deliveries an earlier run left in syncing.
  static QueueResult<QueueStore> open(const std::filesystem::path& database_path,
                                      platform::CredentialStore& credentials);

  QueueStore(QueueStore&&) noexcept = default;
  QueueStore& operator=(QueueStore&&) noexcept = default;

  // Every stored event, opened, oldest first, read from the file now; the first row that cannot
  // be opened fails all.
  QueueResult<std::vector<QueuedEventView>> load_events();
  // The same events handed to `take` one by one, so that none need be kept.
  QueueResult<void> read_events(const std::function<void(QueuedEventView&&)>& take);
  // The mirror, read anew first when another connection has changed the file since. Valid until
  // the next call that changes the queue.
  QueueResult<const QueueMirror*> mirror();
  // Drops the mirror: the next use reads everything again.
  void forget_mirror();
  QueueResult<QueuedEventView> open_payload(const QueuedEventRow& row);

  // Starts a change whose checks and writes no other connection can come between, not even
  // one of another process on the same file. What mirror() answers inside it is up to date.
  QueueResult<QueueWrite> begin_write();

  // Identity is the UUID, whatever textual form a row was stored in.
  QueueResult<bool> event_exists(const support::Uuid& event_id);
  QueueResult<std::int64_t> next_sequence();
  // Stores an event that has passed every check, at the current time.
  QueueResult<void> record_event(std::string_view event_id, model::DesktopEventKind kind,
                                 const std::optional<std::string>& work_context,
                                 const std::optional<std::string>& note);

  QueueResult<NetworkMode> read_network_mode();
  // Switches the mode and moves waiting events to match, in one transaction.
  QueueResult<void> set_network_mode(NetworkMode mode);
  // Returns rows left in syncing to the queue; the number of rows moved.
  QueueResult<std::int64_t> recover_interrupted_deliveries();
  // Rehearses an interrupted delivery on the oldest waiting event.
  QueueResult<void> run_recovery_simulation();

  QueueResult<std::optional<std::string>> read_metadata(std::string_view key);
  // What the connection runs with, read back from SQLite itself.
  QueueResult<ConnectionSettings> connection_settings();

  // Moves up to `limit` (clamped to 1..100) queued events, oldest first, to syncing and stamps
  // the attempt, in one transaction. Refused while offline or when nothing is queued.
  QueueResult<std::vector<DesktopSyncEvent>> claim_events_for_sync(std::int64_t limit);
  // Applies every receipt or none: a receipt that matches no syncing row undoes the batch.
  QueueResult<void> apply_sync_receipts(const DesktopSyncResponse& response);
  // Returns every syncing row to the queue with the failure's text (its first kilobyte or so,
  // marked when cut) and stamps the failure.
  QueueResult<void> record_sync_failure(std::string_view message);

 private:
  friend class QueueWrite;

  QueueStore(sqlite::Connection connection, PayloadCipher cipher)
      : db_(std::move(connection)), cipher_(std::move(cipher)) {}

  QueueResult<std::int64_t> read_data_version();
  QueueResult<QueueMirror> read_mirror();
  QueueResult<std::size_t> count_events();
  // Runs `change` on the mirror, if there is one; inside an open write, marks it ahead of the
  // file until the commit.
  void change_mirror(const std::function<void(QueueMirror&)>& change);

  QueueResult<void> upsert_metadata(std::string_view key, std::string_view value);
  QueueResult<void> delete_metadata(std::string_view key);
  // Where an event that waits for delivery belongs in the current network mode.
  QueueResult<EventLifecycle> waiting_lifecycle();

  sqlite::Connection db_;
  PayloadCipher cipher_;
  std::optional<QueueMirror> mirror_;
  // The database's data version when mirror_ was read; another connection's commit changes it.
  std::int64_t mirror_data_version_ = 0;
  bool write_open_ = false;
  bool mirror_ahead_of_file_ = false;
};

}  // namespace tindlemarsh::queue
