/*
 * Wraps SQLite's C handles in owning, movable C++ objects and turns its result codes into values
 * or error texts. A connection opens the file, runs scripts, and prepares statements or lends
 * cached ones; a caller binds, steps and reads columns before the loan ends. Cached statements are
 * finalised before their connection closes, and a transaction that was not committed rolls back
 * when destroyed.
 */
#include "queue/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace tindlemarsh::queue::sqlite {

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = std::exchange(other.db_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

// Binding errors (a wrong position, out of memory) surface as the step's error.
Statement& Statement::bind(int position, std::int64_t value) {
  sqlite3_bind_int64(statement_, position, value);
  return *this;
}

// The length is passed along, so the view needs no terminator. A view whose data pointer is null
// binds null, not empty text.
Statement& Statement::bind(int position, std::string_view value) {
  sqlite3_bind_text64(statement_, position, value.data(), value.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(int position, std::span<const std::uint8_t> value) {
  sqlite3_bind_blob64(statement_, position, value.data(), value.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int position, const std::optional<std::string>& value) {
  if (value) return bind(position, std::string_view(*value));
  return bind_null(position);
}

Statement& Statement::bind_null(int position) {
  sqlite3_bind_null(statement_, position);
  return *this;
}

SqlResult<bool> Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  return tl::unexpected(std::string(sqlite3_errmsg(db_)));
}

SqlResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // SQLite keeps bindings through a reset; clearing them stops a later user from running with old
  // values. The reset's result is ignored, since it only repeats the last step's error.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view Statement::column_text(int column) const {
  // The text is fetched first because that call may convert the value, and the byte count must be
  // that of the converted text.
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // SQLite returns a null pointer for an empty blob as well as for null; column_type tells them
  // apart.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(size)};
}

SqlResult<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite takes UTF-8 names on every system.
  const std::u8string name = path.u8string();
  const int result =
      sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
  if (result != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The text is copied before that.
    std::string error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    sqlite3_close(db);
    return tl::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

// Cached statements hold the SQLite handle, not this object, so they stay valid after the move.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.clear();
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  // sqlite3_close refuses to close while statements are unfinalised, so the cache goes first.
  cache_.clear();
  sqlite3_close(db_);
}

SqlResult<void> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return tl::unexpected(last_error());
  return {};
}

SqlResult<void> Connection::execute(const std::string& sql) {
  char* message = nullptr;
  // Execution stops at the first failing statement; what ran before it stays unless a transaction
  // is rolled back.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message != nullptr ? message : last_error();
    sqlite3_free(message);
    return tl::unexpected(std::move(error));
  }
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Only the first statement of the text is compiled. The flag tells SQLite to expect a long-lived
  // statement.
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &statement, nullptr) != SQLITE_OK) {
    return tl::unexpected(last_error());
  }
  return Statement(db_, statement);
}

SqlResult<ScopedStatement> Connection::cached(std::string_view sql) {
  // A second request for the same text gets the same statement, so the first loan has to end
  // before it is made.
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    auto prepared = prepare(sql);
    if (!prepared) return tl::unexpected(prepared.error());
    found = cache_.emplace(std::string(sql), std::move(*prepared)).first;
  }
  // Map nodes do not move when others are added, so the address stays good.
  return ScopedStatement(&found->second);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

SqlResult<Transaction> Transaction::begin_deferred(Connection& connection) {
  if (auto begun = connection.execute("BEGIN DEFERRED"); !begun) {
    return tl::unexpected(begun.error());
  }
  return Transaction(&connection);
}

SqlResult<Transaction> Transaction::begin_immediate(Connection& connection) {
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
    return tl::unexpected(begun.error());
  }
  return Transaction(&connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)connection_->execute("ROLLBACK");
}

SqlResult<void> Transaction::commit() {
  auto committed = connection_->execute("COMMIT");
  // A failed commit keeps the pointer, so the destructor still rolls back. After success there is
  // nothing left to undo, and commit() must not be called again.
  if (committed) connection_ = nullptr;
  return committed;
}

}  // namespace tindlemarsh::queue::sqlite
