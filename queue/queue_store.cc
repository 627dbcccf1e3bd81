/*
 * Opens the encrypted queue's SQLite database and brackets each change to it in a write
 * transaction. Opening goes from key to folder, connection, schema and cipher, then recovers
 * interrupted deliveries; the first failure ends it. A write and its store share two flags, which
 * tell whether a write is open and whether the in-memory mirror has run ahead of the file.
 */
#include "queue/queue_store.h"

#include <system_error>

#include "queue/queue_key.h"
#include "queue/schema.h"

namespace tindlemarsh::queue {
namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;
// Foreign keys, secure delete and the sync level are settings of the connection, not the file, so
// they are set at each open.
constexpr const char* kPragmas =
    "pragma journal_mode = wal;"
    "pragma synchronous = full;"
    "pragma foreign_keys = on;"
    "pragma secure_delete = on;";

QueueResult<void> create_parent_directory(const std::filesystem::path& database_path) {
  const auto parent = database_path.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return tl::unexpected(QueueError::directory(error.message()));
  return {};
}

}  // namespace

QueueWrite::~QueueWrite() {
  // Null after a successful commit, which has already reset the flags.
  if (store_ == nullptr) return;
  // Rolled back: the mirror may hold the change the file no longer does.
  if (store_->mirror_ahead_of_file_) store_->forget_mirror();
  store_->write_open_ = false;
  store_->mirror_ahead_of_file_ = false;
}

QueueResult<void> QueueWrite::commit() {
  // On failure `store_` stays set, so the destructor still drops a mirror that ran ahead.
  if (auto committed = transaction_.commit(); !committed) {
    return tl::unexpected(QueueError::database(committed.error()));
  }
  store_->write_open_ = false;
  store_->mirror_ahead_of_file_ = false;
  store_ = nullptr;
  return {};
}

QueueResult<QueueWrite> QueueStore::begin_write() {
  // Takes SQLite's write lock at once, not at the first write statement.
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return tl::unexpected(QueueError::database(transaction.error()));
  write_open_ = true;
  mirror_ahead_of_file_ = false;
  return QueueWrite(std::move(*transaction), *this);
}

QueueResult<QueueStore> QueueStore::open(const std::filesystem::path& database_path,
                                         platform::CredentialStore& credentials) {
  const auto folder =
      database_path.has_parent_path() ? database_path.parent_path() : std::filesystem::path(".");
  auto key = load_or_create_queue_key(credentials, folder);
  if (!key) return tl::unexpected(key.error());

  // The key step creates the folder only when no key was stored, so it may still be missing here.
  if (auto created = create_parent_directory(database_path); !created) {
    return tl::unexpected(created.error());
  }

  auto connection = sqlite::Connection::open(database_path);
  if (!connection) return tl::unexpected(QueueError::database(connection.error()));
  if (auto set = connection->set_busy_timeout(kBusyTimeoutMilliseconds); !set) {
    return tl::unexpected(QueueError::database(set.error()));
  }
  if (auto configured = connection->execute(kPragmas); !configured) {
    return tl::unexpected(QueueError::database(configured.error()));
  }
  if (auto schema = prepare_schema(*connection); !schema) return tl::unexpected(schema.error());

  auto cipher = PayloadCipher::create(key->span());
  // Cleared before the check, so a failed cipher leaves no key behind either.
  key->clear();
  if (!cipher) return tl::unexpected(cipher.error());

  QueueStore store(std::move(*connection), std::move(*cipher));
  if (auto recovered = store.recover_interrupted_deliveries(); !recovered) {
    return tl::unexpected(recovered.error());
  }
  return store;
}

}  // namespace tindlemarsh::queue
