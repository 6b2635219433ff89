/*
 * Keeps the history of runs in one SQLite database: what each run planned, moved, copied and
 * undid, with the folders, cards and clock rates that go with it. Opening checks the file, moves a
 * damaged one aside and brings the schema up to date. A run goes through begin_run, then add_files
 * and the marks of what was done, then end_run. Its row alone does not say whether it is alive: a
 * lock file held from begin_run to end_run does, and a second lock file keeps new runs out while
 * an undo works.
 */
#include "store/journal.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_system.hpp"

namespace orvane::store {
namespace {

// The one table of each enum's names: the texts the journal stores.
constexpr std::array<std::pair<RunKind, std::string_view>, 3> kRunKindNames{
    {{RunKind::import, "import"}, {RunKind::process, "process"}, {RunKind::sort, "sort"}}};
// "running" is also the default of the outcome column in the schema, so a row inserted without an
// outcome reads back as RunOutcome::running. The two texts must stay the same.
constexpr std::array<std::pair<RunOutcome, std::string_view>, 6> kRunOutcomeNames{
    {{RunOutcome::running, "running"},
     {RunOutcome::finished, "finished"},
     {RunOutcome::failed, "failed"},
     {RunOutcome::undone, "undone"},
     {RunOutcome::partly_undone, "partly undone"},
     {RunOutcome::interrupted, "interrupted"}}};

template <class Enum, std::size_t N>
std::string_view name_in(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
  // The row found is read without a check, so each value of the enum must have its row in the
  // table before it is passed here.
  return std::ranges::find(names, value, &std::pair<Enum, std::string_view>::first)->second;
}

template <class Enum, std::size_t N>
std::optional<Enum> named_in(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view name) {
  // A text that is not in the table gives nothing instead of a default, which is how run_from and
  // look_at notice a value they cannot interpret.
  const auto found = std::ranges::find(names, name, &std::pair<Enum, std::string_view>::second);
  return found == names.end() ? std::nullopt : std::optional(found->first);
}

}  // namespace

std::string_view run_kind_name(RunKind kind) { return name_in(kRunKindNames, kind); }
std::optional<RunKind> run_kind_named(std::string_view name) { return named_in(kRunKindNames, name); }
std::string_view run_outcome_name(RunOutcome outcome) { return name_in(kRunOutcomeNames, outcome); }
std::optional<RunOutcome> run_outcome_named(std::string_view name) { return named_in(kRunOutcomeNames, name); }

namespace {

// Each entry brings the schema from its index to the next version; a version is never changed
// once released, only followed by another.
constexpr std::array<std::string_view, 7> kMigrations = {
    R"(CREATE TABLE runs(
         id INTEGER PRIMARY KEY,
         kind TEXT NOT NULL,
         started_ms INTEGER NOT NULL,
         ended_ms INTEGER,
         outcome TEXT NOT NULL DEFAULT 'running',
         detail TEXT NOT NULL DEFAULT '');
       CREATE TABLE run_files(
         run INTEGER NOT NULL REFERENCES runs(id),
         seq INTEGER NOT NULL,
         source BLOB NOT NULL,
         destination BLOB NOT NULL,
         size INTEGER NOT NULL,
         modified_ns INTEGER NOT NULL,
         entry BLOB NOT NULL,
         state INTEGER NOT NULL,
         PRIMARY KEY(run, seq));
       CREATE TABLE run_entries(
         run INTEGER PRIMARY KEY REFERENCES runs(id),
         document BLOB NOT NULL);
       CREATE TABLE run_folders(
         run INTEGER NOT NULL REFERENCES runs(id),
         path BLOB NOT NULL);)",
    // What ExifTool said about each file (store/file_replies.hpp); one row per file and question.
    R"(CREATE TABLE file_replies(
         device INTEGER NOT NULL,
         inode INTEGER NOT NULL,
         size INTEGER NOT NULL,
         modified_ns INTEGER NOT NULL,
         question BLOB NOT NULL,
         reply BLOB NOT NULL,
         PRIMARY KEY(device, inode, question));)",
    // An import looks up the copies earlier imports made of each of its files.
    "CREATE INDEX run_files_by_source ON run_files(source);",
    // The folder each run writes into, for the report of what the runs made.
    "ALTER TABLE runs ADD COLUMN folder BLOB NOT NULL DEFAULT '';",
    // What an import's copy was made from and what it held when the import left it.
    R"(ALTER TABLE run_files ADD COLUMN source_hash TEXT NOT NULL DEFAULT '';
       ALTER TABLE run_files ADD COLUMN copy_hash TEXT NOT NULL DEFAULT '';)",
    // Each device clock's rate as a day's solve measured it, the prior of its later days.
    R"(CREATE TABLE clock_rates(
         device BLOB NOT NULL,
         reference BLOB NOT NULL,
         day INTEGER NOT NULL,
         rate_ppm REAL NOT NULL,
         sigma_ppm REAL NOT NULL,
         PRIMARY KEY(device, reference, day));)",
    // The card or folder each import copied, by what identifies it, so that the next import of it
    // copies only what is new and a check can say whether it may be formatted.
    R"(CREATE TABLE run_cards(
         run INTEGER NOT NULL REFERENCES runs(id),
         root BLOB NOT NULL,
         name BLOB NOT NULL,
         uuid TEXT NOT NULL,
         label BLOB NOT NULL,
         serial TEXT NOT NULL,
         fingerprint TEXT NOT NULL,
         files INTEGER NOT NULL,
         PRIMARY KEY(run, root));)",
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives the number of migrations already applied. In a new database the table has just been made
// and has no row, which counts as version 0, so every migration follows.
Result<std::int64_t> schema_version(Database& db) {
  if (auto made = db.execute("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)"); !made)
    return fail(made.error());
  auto query = db.prepare("SELECT version FROM schema_version");
  if (!query) return fail(query.error());
  auto row = query->step();
  if (!row) return fail(row.error());
  return *row ? query->integer(0) : 0;
}

Status migrate(Database& db) {
  // The write lock is taken before the version is read. Two processes opening an old database
  // therefore cannot both migrate it: the second waits, then reads the version the first one left.
  // An early return from here on rolls everything back, half-made tables included.
  auto transaction = Transaction::begin(db);
  if (!transaction) return fail(transaction.error());
  auto version = schema_version(db);
  if (!version) return fail(version.error());
  if (*version > static_cast<std::int64_t>(kMigrations.size()))
    return fail(fmt::format("the project database has schema version {}, newer than this Orvane knows", *version));
  // The version is the index of the first entry still to run. A database at version 3 runs entries
  // 3 to 6 and is then stored as version 7; one already at 7 runs none.
  for (auto v = static_cast<std::size_t>(*version); v < kMigrations.size(); ++v)
    if (auto migrated = db.execute(kMigrations[v]); !migrated) return migrated;
  // Deleting before inserting leaves exactly one row, the one schema_version reads.
  if (auto cleared = db.execute("DELETE FROM schema_version"); !cleared) return cleared;
  if (auto set = db.execute(fmt::format("INSERT INTO schema_version VALUES({})", kMigrations.size())); !set)
    return set;
  return transaction->commit();
}

// The first row's first column of a statement that returns one.
Result<std::string> single_text(Database& db, std::string_view sql) {
  auto query = db.prepare(sql);
  if (!query) return fail(query.error());
  auto row = query->step();
  if (!row) return fail(row.error());
  return *row ? query->text(0) : std::string();
}

// Readable, writable, WAL, and not damaged: the checks that fail on a file that is not a database.
Status prepare(Database& db) {
  if (auto mode = single_text(db, "PRAGMA journal_mode=WAL"); !mode) return fail(mode.error());
  // A durable commit reaches the disk before the move it announces is made.
  if (auto sync = db.execute("PRAGMA synchronous=FULL"); !sync) return sync;
  auto check = single_text(db, "PRAGMA quick_check");
  if (!check) return fail(check.error());
  // The added words are those is_damage looks for, so a file that opens but fails the check is
  // moved aside like one SQLite itself calls malformed.
  if (*check != "ok") return fail(Error(*check).context("database disk image is malformed"));
  return migrate(db);
}

// Goes by SQLite's wording in the detailed text. Other failures, such as a locked database or a
// schema that is too new, do not match, so a healthy file stays where it is.
bool is_damage(const Error& error) {
  const std::string text = error.detailed_text();
  return text.find("file is not a database") != std::string::npos ||
         text.find("database disk image is malformed") != std::string::npos;
}

Result<Database> open_prepared(const std::filesystem::path& file) {
  auto db = Database::open(file);
  if (!db) return fail(db.error());
  // Returning here closes the connection, so the damaged file is no longer open in this process
  // when open_project_database moves it.
  if (auto prepared = prepare(*db); !prepared) return fail(prepared.error());
  return db;
}

// Reads columns by position: seq, source, destination, size, modified_ns, entry, state,
// source_hash, copy_hash. The queries in files and files_made_from must list them in this order.
// The state is cast as stored, with no check of its range.
FileRecord file_from(const Statement& row) {
  return FileRecord{row.integer(0), row.text(1), row.text(2), row.integer(3), row.integer(4), row.text(5),
                    static_cast<FileState>(row.integer(6)), row.text(7), row.text(8)};
}

// Every row of a query of files.
Result<std::vector<FileRecord>> all_files(Statement& query) {
  std::vector<FileRecord> files;
  for (;;) {
    auto row = query.step();
    if (!row) return fail(row.error());
    if (!*row) return files;
    files.push_back(file_from(query));
  }
}

// Ends after the table's alias so that callers can append a WHERE or ORDER BY; run_from reads the
// ten columns by position. The counts are all files, those in state 1 and those in state 2. A run
// of 10 files with 7 done and 2 undone gives 10, 7 and 2, for an undone file no longer counts as
// done.
constexpr std::string_view kRunColumns =
    "SELECT id, kind, started_ms, ended_ms, outcome, detail,"
    " (SELECT count(*) FROM run_files f WHERE f.run = r.id),"
    " (SELECT count(*) FROM run_files f WHERE f.run = r.id AND f.state = 1),"
    " (SELECT count(*) FROM run_files f WHERE f.run = r.id AND f.state = 2), folder FROM runs r";

// A row of a kind or outcome this build does not know (a later version's) is named, not guessed at.
Result<RunRecord> run_from(const Statement& row) {
  const std::int64_t id = row.integer(0);
  const std::optional<RunKind> kind = run_kind_named(row.text(1));
  if (!kind) return fail(fmt::format("run {} is of a kind this Orvane does not know: {:?}", id, row.text(1)));
  const std::optional<RunOutcome> outcome = run_outcome_named(row.text(4));
  if (!outcome) return fail(fmt::format("run {} has an outcome this Orvane does not know: {:?}", id, row.text(4)));
  RunRecord run{id, *kind, row.integer(2), std::nullopt, *outcome, row.text(5), row.integer(6), row.integer(7),
                row.integer(8)};
  // A NULL end leaves ended_ms empty, which is what makes look_at ask the lock file about the run.
  if (!row.is_null(3)) run.ended_ms = row.integer(3);
  run.folder = row.text(9);
  return run;
}

// What the files themselves can tell again (a run begun, a folder made, a move done) is written
// without waiting for the disk: the run's next write-ahead commit, which does wait, takes it
// along. A sort of thousands of files then pays for two flushes, not one per batch of moves.
class WithoutFlush {
 public:
  // SQLite does not change this setting inside a transaction. An object of this class must
  // therefore be declared before the Transaction it serves: it then switches before BEGIN, and is
  // destroyed after the transaction has committed or rolled back.
  explicit WithoutFlush(Database& db) : db_(db) { (void)db_.execute("PRAGMA synchronous=NORMAL"); }
  ~WithoutFlush() { (void)db_.execute("PRAGMA synchronous=FULL"); }
  WithoutFlush(const WithoutFlush&) = delete;
  WithoutFlush& operator=(const WithoutFlush&) = delete;

 private:
  Database& db_;
};

}  // namespace

Result<Database> open_project_database(const std::filesystem::path& data_dir,
                                       std::optional<std::filesystem::path>* moved_aside) {
  std::error_code error;
  // A failure to make the folder is not reported here; opening the file in it then fails and gives
  // the reason.
  std::filesystem::create_directories(data_dir, error);
  const std::filesystem::path file = data_dir / kDatabaseFileName;
  auto db = open_prepared(file);
  if (!db && is_damage(db.error())) {
    // The damaged file keeps its write-ahead log beside it: together they are what is left.
    auto moved = move_damaged_aside(file, {"-wal", "-shm"});
    if (!moved) return fail(moved.error());
    if (moved_aside) *moved_aside = std::move(*moved);
    // Tried once more only: the damaged file is out of the way, so this makes a new, empty
    // database. If that fails as well, its error is the one reported below.
    db = open_prepared(file);
  }
  if (!db) return fail(db.error().context(fmt::format("the project database {} cannot be used", file.string())));
  return db;
}

Result<Journal> Journal::open(const std::filesystem::path& data_dir) {
  std::optional<std::filesystem::path> moved_aside;
  auto db = open_project_database(data_dir, &moved_aside);
  if (!db) return fail(db.error());
  // The locks folder is only named here; lock makes it when the first lock is taken.
  Journal journal(std::move(*db), data_dir / kRunLocksFolderName);
  journal.damaged_ = std::move(moved_aside);
  return journal;
}

std::optional<std::string> Journal::damaged_notice() const {
  if (!damaged_) return std::nullopt;
  return fmt::format("the project database was damaged: it is kept as {}, and the history of runs starts anew in {}",
                     lossy_utf8(damaged_->native()), lossy_utf8((damaged_->parent_path() / kDatabaseFileName).native()));
}

// One file for each run, such as run-12.lock for run 12. begin_run, hold and look_at must all use
// this name, or a live run would look dead.
std::filesystem::path Journal::lock_path(std::int64_t run) const { return locks_ / fmt::format("run-{}.lock", run); }

namespace {

// Shared by the member and the static undo_running, so that an undo can be noticed without a
// database connection.
std::filesystem::path undo_lock_in(const std::filesystem::path& locks) { return locks / "undo.lock"; }

}  // namespace

std::filesystem::path Journal::undo_lock_path() const { return undo_lock_in(locks_); }

bool Journal::undo_running(const std::filesystem::path& data_dir) {
  return platform::is_locked(undo_lock_in(data_dir / kRunLocksFolderName));
}

Result<platform::FileLock> Journal::lock(const std::filesystem::path& path, std::string_view busy,
                                         std::string_view what) {
  std::error_code error;
  std::filesystem::create_directories(locks_, error);
  auto lock = platform::FileLock::acquire(path);
  if (lock) return std::move(*lock);
  // EWOULDBLOCK means someone else holds the lock, which is an expected answer and gets the
  // caller's `busy` text. Other errors are reported with the path and the system's reason.
  if (lock.error() == EWOULDBLOCK) return fail(std::string(busy));
  return fail(Error(lossy_utf8(path.native()))
                  .context(std::strerror(lock.error()))
                  .context(fmt::format("{} cannot be held", what)));
}

Result<platform::FileLock> Journal::hold(std::int64_t run) {
  return lock(lock_path(run), fmt::format("run {} is still running", run), fmt::format("run {}", run));
}

Result<UndoHold> Journal::hold_for_undo(std::int64_t run) {
  // The journal first: a second undo, of this run or another, hears that an undo is running.
  auto undoing = lock(undo_lock_path(), "another undo is running; undo once it has ended", "the journal");
  if (!undoing) return fail(undoing.error());
  auto held = hold(run);
  if (!held) return fail(held.error());
  // A run that began before the lock was taken may not be committed yet: its transaction holds
  // the write lock, so taking it once waits for that run to become readable.
  if (auto barrier = Transaction::begin(db_); !barrier) return fail(barrier.error());
  // The barrier's transaction wrote nothing and was rolled back at the end of its if statement, so
  // the database is free again. The two file locks go to the caller, and the undo lasts as long as
  // they are held.
  return UndoHold{std::move(*held), std::move(*undoing)};
}

// PASSIVE copies what it can from the write-ahead log without waiting for readers or writers. The
// result is dropped because what is left over stays in the log for a later checkpoint.
void Journal::checkpoint() { static_cast<void>(db_.execute("PRAGMA wal_checkpoint(PASSIVE)")); }

// The order matters: write lock, row, run's lock file, look for an undo, commit. Until the commit
// no other connection sees the row, so each failure on the way rolls it back and leaves no trace
// of the run in the history. Only a running undo sets the second field of RunNotBegun, which means
// the work must not start; after the other failures it may go on without a journal.
std::expected<std::int64_t, RunNotBegun> Journal::begin_run(RunKind kind, const std::filesystem::path& folder) {
  const auto not_begun = [](const Error& error) { return std::unexpected(RunNotBegun{error}); };
  const WithoutFlush unflushed(db_);
  auto transaction = Transaction::begin(db_);
  if (!transaction) return not_begun(transaction.error());
  // The end stays NULL and the outcome takes its default, which together mark a run that has not
  // ended.
  auto insert = db_.prepare("INSERT INTO runs(kind, started_ms, folder) VALUES(?, ?, ?)");
  if (!insert) return not_begun(insert.error());
  if (auto ran = insert->bind(1, run_kind_name(kind)).bind(2, now_ms()).bind(3, folder.native()).run(); !ran) return not_begun(ran.error());
  // The id names the lock file, so the row has to be inserted before the lock can be taken.
  const std::int64_t run = db_.last_insert_id();
  // Held before anyone can read the run: nobody ever finds it unended and free while it lives.
  auto lock = hold(run);
  if (!lock) return not_begun(lock.error());
  // Checked once the run's lock is held: an undo that starts after this check waits for the
  // commit and then finds the run running.
  if (platform::is_locked(undo_lock_path()))
    return std::unexpected(RunNotBegun{Error(std::string(kUndoRunning)), true});
  if (auto committed = transaction->commit(); !committed) return not_begun(committed.error());
  // Keeps the lock beyond this call, until end_run erases it or the journal itself goes away.
  held_.emplace(run, std::move(*lock));
  return run;
}

Status Journal::end_run(std::int64_t run, RunOutcome outcome, std::string_view detail) {
  auto update = db_.prepare("UPDATE runs SET ended_ms = ?, outcome = ?, detail = ? WHERE id = ?");
  if (!update) return fail(update.error());
  // The end is written before the lock is let go. The other way round, a reader could find the run
  // unended with its lock free and take it for one whose process died. The lock goes even when the
  // update fails.
  const Status ended = update->bind(1, now_ms()).bind(2, run_outcome_name(outcome)).bind(3, detail).bind(4, run).run();
  held_.erase(run);
  return ended;
}

// Changes the outcome alone: the time the run ended and its detail stay as end_run left them.
Status Journal::set_outcome(std::int64_t run, RunOutcome outcome) {
  auto update = db_.prepare("UPDATE runs SET outcome = ? WHERE id = ?");
  if (!update) return fail(update.error());
  return update->bind(1, run_outcome_name(outcome)).bind(2, run).run();
}

// Records files in one transaction, either all of them or none. There is no WithoutFlush here:
// this is the write-ahead commit that waits for the disk, so the plan survives a crash that comes
// during the moves.
Status Journal::add_files(std::int64_t run, const std::vector<FileRecord>& files, std::string_view entries) {
  auto transaction = Transaction::begin(db_);
  if (!transaction) return fail(transaction.error());
  // An empty document writes nothing and leaves an earlier one in place; a later one that is not
  // empty replaces it, since a run has a single row in run_entries.
  if (!entries.empty()) {
    auto document = db_.prepare("INSERT OR REPLACE INTO run_entries VALUES(?, ?)");
    if (!document) return fail(document.error());
    if (auto ran = document->bind(1, run).bind(2, entries).run(); !ran) return ran;
  }
  // A plain INSERT, unlike the one above: a place already used in this run breaks the primary key,
  // and the whole batch is rolled back.
  auto insert = db_.prepare(
      "INSERT INTO run_files(run, seq, source, destination, size, modified_ns, entry, state)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  for (const FileRecord& file : files) {
    // run clears the bindings after each file, so all eight are bound again on each pass.
    insert->bind(1, run).bind(2, file.seq).bind(3, file.source).bind(4, file.destination).bind(5, file.size);
    insert->bind(6, file.modified_ns).bind(7, file.entry).bind(8, static_cast<std::int64_t>(file.state));
    if (auto ran = insert->run(); !ran) return ran;
  }
  return transaction->commit();
}

// Each pair is a file's place in the run and where it went, with an empty text when it went where
// planned. Places 3, 4, 6 and 8 as planned and 5 elsewhere take four updates: 3 to 4 as one
// stretch, then 5 with its new destination, then 6 and 8 each alone, because 7 is missing between
// them.
Status Journal::mark_done(std::int64_t run, std::vector<std::pair<std::int64_t, std::string>> moved) {
  const WithoutFlush unflushed(db_);
  auto transaction = Transaction::begin(db_);
  if (!transaction) return fail(transaction.error());
  auto as_planned = db_.prepare("UPDATE run_files SET state = 1 WHERE run = ? AND seq BETWEEN ? AND ?");
  if (!as_planned) return fail(as_planned.error());
  auto elsewhere = db_.prepare("UPDATE run_files SET state = 1, destination = ? WHERE run = ? AND seq = ?");
  if (!elsewhere) return fail(elsewhere.error());
  // The stretches are found by comparing neighbours, so the places must be in order. `moved` is
  // this method's own copy, and the caller's list keeps its order.
  std::ranges::sort(moved);
  // Files that went where planned are marked a stretch of consecutive places at a time.
  for (auto first = moved.begin(); first != moved.end();) {
    if (!first->second.empty()) {
      if (auto ran = elsewhere->bind(1, first->second).bind(2, run).bind(3, first->first).run(); !ran) return ran;
      ++first;
      continue;
    }
    // `last` moves on while the next file also went as planned and its place is exactly one
    // higher; a stretch may be a single file.
    auto last = first;
    while (std::next(last) != moved.end() && std::next(last)->second.empty() && std::next(last)->first == last->first + 1)
      ++last;
    if (auto ran = as_planned->bind(1, run).bind(2, first->first).bind(3, last->first).run(); !ran) return ran;
    first = std::next(last);
  }
  return transaction->commit();
}

// Leaves the state alone. A copy whose hash is stored while its state is still 0 is nevertheless
// found by files_made_from.
Status Journal::set_hashes(std::int64_t run, std::int64_t seq, std::string_view source_hash, std::string_view copy_hash) {
  auto update = db_.prepare("UPDATE run_files SET source_hash = ?, copy_hash = ? WHERE run = ? AND seq = ?");
  if (!update) return fail(update.error());
  return update->bind(1, source_hash).bind(2, copy_hash).bind(3, run).bind(4, seq).run();
}

// State 2 takes the file out of the done count and out of what files_made_from and done_moves_from
// return, so later runs no longer rely on it.
Status Journal::mark_undone(std::int64_t run, std::int64_t seq) {
  auto update = db_.prepare("UPDATE run_files SET state = 2 WHERE run = ? AND seq = ?");
  if (!update) return fail(update.error());
  return update->bind(1, run).bind(2, seq).run();
}

Status Journal::add_folders(std::int64_t run, const std::vector<std::string>& folders) {
  const WithoutFlush unflushed(db_);
  auto transaction = Transaction::begin(db_);
  if (!transaction) return fail(transaction.error());
  auto insert = db_.prepare("INSERT INTO run_folders VALUES(?, ?)");
  if (!insert) return fail(insert.error());
  for (const std::string& folder : folders)
    if (auto ran = insert->bind(1, run).bind(2, folder).run(); !ran) return ran;
  return transaction->commit();
}

Result<std::string> Journal::entries(std::int64_t run) {
  auto query = db_.prepare("SELECT document FROM run_entries WHERE run = ?");
  if (!query) return fail(query.error());
  auto row = query->bind(1, run).step();
  if (!row) return fail(row.error());
  // A run without a document and a run that does not exist both give an empty text, not an error.
  return *row ? query->text(0) : std::string();
}

// Fills in what the row alone cannot tell about a run without an end. If its lock is held, it is
// running. If the lock is free and the row read again has an end, that end, outcome and detail are
// taken over. If there is still no end, the record stays as it was with `running` false: a run
// that stopped without ending itself.
Status Journal::look_at(RunRecord& run) {
  if (run.ended_ms) return {};
  run.running = platform::is_locked(lock_path(run.id));
  if (run.running) return {};
  // Free: its process is gone, or it ended after its row was read.
  auto query = db_.prepare("SELECT ended_ms, outcome, detail FROM runs WHERE id = ?");
  if (!query) return fail(query.error());
  auto row = query->bind(1, run.id).step();
  if (!row) return fail(row.error());
  if (*row && !query->is_null(0)) {
    run.ended_ms = query->integer(0);
    const std::optional<RunOutcome> outcome = run_outcome_named(query->text(1));
    if (!outcome) return fail(fmt::format("run {} has an outcome this Orvane does not know: {:?}", run.id, query->text(1)));
    run.outcome = *outcome;
    run.detail = query->text(2);
  }
  return {};
}

Result<std::vector<RunRecord>> Journal::runs() {
  auto query = db_.prepare(fmt::format("{} ORDER BY id DESC", kRunColumns));
  if (!query) return fail(query.error());
  std::vector<RunRecord> runs;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto run = run_from(*query);
    if (!run) return fail(run.error());
    runs.push_back(std::move(*run));
  }
  // Done after the loop above has read its last row. That closes the query's snapshot of the
  // database, so the second read in look_at sees ends committed in the meantime.
  for (RunRecord& run : runs)
    if (auto looked = look_at(run); !looked) return fail(looked.error());
  return runs;
}

Result<RunRecord> Journal::run(std::int64_t id) {
  auto query = db_.prepare(fmt::format("{} WHERE id = ?", kRunColumns));
  if (!query) return fail(query.error());
  auto row = query->bind(1, id).step();
  if (!row) return fail(row.error());
  // An unknown id is an error here, while files, folders and entries simply give an empty result
  // for it.
  if (!*row) return fail(fmt::format("there is no run {}", id));
  auto run = run_from(*query);
  if (!run) return fail(run.error());
  if (auto looked = look_at(*run); !looked) return fail(looked.error());
  return run;
}

Result<std::vector<FileRecord>> Journal::files(std::int64_t run) {
  auto query = db_.prepare(
      "SELECT seq, source, destination, size, modified_ns, entry, state, source_hash, copy_hash FROM run_files"
      " WHERE run = ? ORDER BY seq");
  if (!query) return fail(query.error());
  query->bind(1, run);
  return all_files(*query);
}

// SQLite changes this number when another connection commits to the database, not for commits made
// through this one. It means something only when compared with an earlier value from the same
// journal.
Result<std::int64_t> Journal::data_version() {
  auto query = db_.prepare("PRAGMA data_version");
  if (!query) return fail(query.error());
  auto row = query->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("the database gave no data version");
  return query->integer(0);
}

// Finds the files that runs of `kind` made from `source`, oldest run first. State 1 counts, and so
// does state 0 with a copy hash: that copy was made, though its run never got to mark it done.
// State 0 without a hash is only a plan, and state 2 has been undone.
Result<std::vector<FileRecord>> Journal::files_made_from(RunKind kind, std::string_view source) {
  auto query = db_.prepare(
      "SELECT f.seq, f.source, f.destination, f.size, f.modified_ns, f.entry, f.state, f.source_hash, f.copy_hash"
      " FROM run_files f JOIN runs r ON r.id = f.run WHERE f.source = ? AND r.kind = ?"
      " AND (f.state = 1 OR (f.state = 0 AND f.copy_hash != '')) ORDER BY f.run, f.seq");
  if (!query) return fail(query.error());
  // SQLite never finds a text equal to a blob, whatever their bytes. The source is found because
  // add_files stored it through this same text bind.
  query->bind(1, source).bind(2, run_kind_name(kind));
  return all_files(*query);
}

// Where `source` was moved to, by run and then by place. Import runs are left out because they
// copy, and only moves marked done count.
Result<std::vector<FileMove>> Journal::done_moves_from(std::string_view source) {
  auto query = db_.prepare(
      "SELECT f.run, f.destination FROM run_files f JOIN runs r ON r.id = f.run"
      " WHERE f.source = ? AND f.state = 1 AND r.kind != ? ORDER BY f.run, f.seq");
  if (!query) return fail(query.error());
  query->bind(1, source).bind(2, run_kind_name(RunKind::import));
  std::vector<FileMove> moves;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return moves;
    moves.push_back({query->integer(0), query->text(1)});
  }
}

// The INSERT names no columns, so the binds must follow the order in which run_cards was created.
// The same root added again in the same run replaces its row.
Status Journal::add_card(const CardRecord& card) {
  auto insert = db_.prepare("INSERT OR REPLACE INTO run_cards VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  insert->bind(1, card.run).bind(2, card.root).bind(3, card.name).bind(4, card.uuid).bind(5, card.label);
  return insert->bind(6, card.serial).bind(7, card.fingerprint).bind(8, card.files).run();
}

Result<std::vector<CardRecord>> Journal::cards() {
  auto query = db_.prepare("SELECT run, root, name, uuid, label, serial, fingerprint, files FROM run_cards"
                           " ORDER BY run, root");
  if (!query) return fail(query.error());
  std::vector<CardRecord> cards;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return cards;
    cards.push_back({query->integer(0), query->text(1), query->text(2), query->text(3), query->text(4),
                     query->text(5), query->text(6), query->integer(7)});
  }
}

Result<std::vector<std::string>> Journal::folders(std::int64_t run) {
  // run_folders has no key of its own; the rowid gives the folders back in the order they were
  // added.
  auto query = db_.prepare("SELECT path FROM run_folders WHERE run = ? ORDER BY rowid");
  if (!query) return fail(query.error());
  query->bind(1, run);
  std::vector<std::string> folders;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return folders;
    folders.push_back(query->text(0));
  }
}

Status Journal::remember_clock_rates(const std::vector<ClockRate>& rates) {
  // With nothing to store, the write lock is not taken and no other process is made to wait.
  if (rates.empty()) return {};
  auto transaction = Transaction::begin(db_);
  if (!transaction) return fail(transaction.error());
  // A rate measured again for the same device, reference and day replaces the earlier one. A
  // failure at any rate rolls back the whole batch.
  auto insert = db_.prepare("INSERT OR REPLACE INTO clock_rates VALUES(?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  for (const ClockRate& rate : rates) {
    insert->bind(1, rate.device).bind(2, rate.reference).bind(3, rate.day);
    insert->bind_real(4, rate.rate_ppm).bind_real(5, rate.sigma_ppm);
    if (auto done = insert->run(); !done) return done;
  }
  return transaction->commit();
}

Result<std::vector<ClockRate>> Journal::clock_rates() {
  // The order puts the days of each pair of device and reference together, earliest first.
  auto query = db_.prepare("SELECT device, reference, day, rate_ppm, sigma_ppm FROM clock_rates "
                           "ORDER BY device, reference, day");
  if (!query) return fail(query.error());
  std::vector<ClockRate> rates;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return rates;
    rates.push_back({query->text(0), query->text(1), query->integer(2), query->real(3), query->real(4)});
  }
}

}  // namespace orvane::store
