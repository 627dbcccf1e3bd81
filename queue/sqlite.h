#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <utility>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite: one connection, prepared statements with positional parameters, and
// a transaction that rolls back unless committed. Errors are SQLite's own texts.
namespace tindlemarsh::queue::sqlite {

template <typename T>
using SqlResult = tl::expected<T, std::string>;

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Positions start at 1. Binding copies the value.
  Statement& bind(int position, std::int64_t value);
  Statement& bind(int position, std::string_view value);
  Statement& bind(int position, std::span<const std::uint8_t> value);
  Statement& bind(int position, const std::optional<std::string>& value);
  Statement& bind_null(int position);

  // Advances; true while a row is available. Errors carry the connection's text.
  SqlResult<bool> step();
  // Runs to completion, discarding rows.
  SqlResult<void> run();
  // Puts the statement back to its start and clears the bindings.
  void reset();

  ColumnType column_type(int column) const;
  std::int64_t column_int64(int column) const;
  // Valid until the next step or reset.
  std::string_view column_text(int column) const;
  std::span<const std::uint8_t> column_blob(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// A cached statement on loan: reset when the loan ends, so that no read stays open.
class ScopedStatement {
 public:
  explicit ScopedStatement(Statement* statement) : statement_(statement) {}
  ScopedStatement(const ScopedStatement&) = delete;
  ScopedStatement& operator=(const ScopedStatement&) = delete;
  ScopedStatement(ScopedStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)) {}
  ScopedStatement& operator=(ScopedStatement&&) = delete;
  ~ScopedStatement() {
    if (statement_ != nullptr) statement_->reset();
  }

  Statement* operator->() const { return statement_; }
  Statement& operator*() const { return *statement_; }

 private:
  Statement* statement_;
};

class Connection {
 public:
  // Opens read-write, creating the file, with URI names allowed and without SQLite's own mutex:
  // the caller serialises every use.
  static SqlResult<Connection> open(const std::filesystem::path& path);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  SqlResult<void> set_busy_timeout(int milliseconds);
  // Runs one or more statements separated by semicolons.
  SqlResult<void> execute(const std::string& sql);
  SqlResult<Statement> prepare(std::string_view sql);
  // A statement kept for the life of the connection, ready to bind.
  SqlResult<ScopedStatement> cached(std::string_view sql);
  std::int64_t changes() const;
  std::string last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
  // Keyed by the SQL text; these statements must be finalised before the connection closes.
  std::map<std::string, Statement, std::less<>> cache_;
};

// Rolls back when it goes out of scope without commit().
class Transaction {
 public:
  static SqlResult<Transaction> begin_deferred(Connection& connection);
  // Takes the database's write lock at once (waiting up to the busy timeout), so that what the
  // transaction reads cannot change under it before it writes, even from another process.
  static SqlResult<Transaction> begin_immediate(Connection& connection);

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  SqlResult<void> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace tindlemarsh::queue::sqlite
