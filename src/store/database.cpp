/*
 * Wraps SQLite's C calls so that failures come back as Error values carrying SQLite's message. A
 * Database owns the connection and prepares statements on it; a Statement is bound, stepped, read
 * and reset for its next use. A Transaction keeps a pointer to its Database object, which must
 * therefore stay where it is until the transaction has ended.
 */
#include "store/database.hpp"

#include <fmt/format.h>

namespace orvane::store {
namespace {

// SQLite's own words for a failure, which name the busy lock and the corrupt file plainly.
Error sqlite_error(sqlite3* db, std::string_view what) {
  return Error(fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  // Once a bind has failed the later ones are skipped, so a chain of binds can run on and the
  // first message survives.
  if (bind_status_ && sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK)
    bind_status_ = std::unexpected(sqlite_error(db_, "bind"));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so `text` may be gone by the time the statement is
  // stepped.
  if (bind_status_ && sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8) != SQLITE_OK)
    bind_status_ = std::unexpected(sqlite_error(db_, "bind"));
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (bind_status_ && sqlite3_bind_null(statement_.get(), index) != SQLITE_OK)
    bind_status_ = std::unexpected(sqlite_error(db_, "bind"));
  return *this;
}

Statement& Statement::bind_real(int index, double value) {
  if (bind_status_ && sqlite3_bind_double(statement_.get(), index, value) != SQLITE_OK)
    bind_status_ = std::unexpected(sqlite_error(db_, "bind"));
  return *this;
}

Result<bool> Statement::step() {
  // Reporting the failed bind also clears it, so the statement can be bound afresh.
  if (!bind_status_) return fail(std::exchange(bind_status_, Status()).error());
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Error error = sqlite_error(db_, sqlite3_sql(statement_.get()));
  sqlite3_reset(statement_.get());
  return fail(std::move(error));
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) break;
  }
  // Clears the bindings too: the next use must bind each parameter again, as one left out is NULL.
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string Statement::text(int column) const {
  // A NULL column and an empty one both come out as an empty string; is_null tells them apart.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_.get(), column));
  return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
               : std::string();
}

double Statement::real(int column) const { return sqlite3_column_double(statement_.get(), column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

Result<Database> Database::open(const std::filesystem::path& file, int busy_wait_ms) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  // Owned before the result is looked at, because SQLite can hand back a handle that needs closing
  // even when opening failed.
  Database db(raw);
  if (code != SQLITE_OK) return fail(sqlite_error(raw, fmt::format("cannot open {}", file.string())));
  sqlite3_busy_timeout(raw, busy_wait_ms);
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Status Database::execute(std::string_view sql) {
  char* message = nullptr;
  // The copy gives sqlite3_exec the terminating zero a string_view need not have. It runs each
  // statement in the text, which the multi-table migrations count on.
  const int code = sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  Error error(fmt::format("{}: {}", sql, message ? message : sqlite3_errstr(code)));
  sqlite3_free(message);
  return fail(std::move(error));
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return fail(sqlite_error(db_.get(), sql));
  return Statement(db_.get(), raw);
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }

Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock now, so a second writer waits here rather than failing later.
  if (auto begun = db.execute("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_) (void)db_->execute("ROLLBACK");
}

Status Transaction::commit() {
  auto committed = db_->execute("COMMIT");
  // After a failed commit the pointer stays, so the destructor rolls back.
  if (committed) db_ = nullptr;
  return committed;
}

}  // namespace orvane::store
