#pragma once
// A thin owner of one SQLite database and its prepared statements: every call checks its result
// and turns SQLite's message into an Error.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace orvane::store {

class Database;

// One prepared statement; parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);  // stored as a BLOB-safe text: any bytes
  Statement& bind_null(int index);
  Statement& bind_real(int index, double value);

  // Runs one step: true while it has a row to read.
  Result<bool> step();
  // Runs it to the end, then makes it ready to run again.
  Status run();
  void reset();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  double real(int column) const;
  bool is_null(int column) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
  Status bind_status_;  // the first failed bind, reported by the next step
};

class Database {
 public:
  // Opens (creating when missing) the database file; waits up to `busy_wait` for another
  // process's lock before a statement fails with "database is locked".
  static Result<Database> open(const std::filesystem::path& file, int busy_wait_ms = 5000);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  Status execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  std::int64_t last_insert_id() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

// An open write transaction, rolled back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace orvane::store
