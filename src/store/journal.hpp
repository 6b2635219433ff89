#pragma once
// The project database's journal: each run of import, processing and sort, and each file it
// created, copied or moved, written ahead of the work so that a run that was killed can be read
// back and undone.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/file_lock.hpp"
#include "store/database.hpp"

namespace orvane::store {

inline constexpr std::string_view kDatabaseFileName = "orvane.db";
// Beside the database: the lock file of each run whose process lives.
inline constexpr std::string_view kRunLocksFolderName = "running";

// Opens `<data_dir>/orvane.db`, creating it or bringing its schema up to date. A file that is not a
// database or is damaged is moved aside as `orvane.db.damaged-<UTC date and time>` and a new one
// started; any other failure (a read-only folder, a lock held too long) is returned. The journal
// and the other records of the project (store/file_replies.hpp) share the one file. Where the
// damaged file went, if it was moved, is left in `moved_aside`.
Result<Database> open_project_database(const std::filesystem::path& data_dir,
                                       std::optional<std::filesystem::path>* moved_aside = nullptr);

enum class FileState { planned, done, undone };

// One file of a run. Paths are the file system's bytes.
struct FileRecord {
  std::int64_t seq = 0;  // the file's place in its run
  std::string source;
  std::string destination;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // the file's modification time when planned
  std::string entry;             // what the run needs to give the file its place back (its timeline entry; none for a companion file)
  FileState state = FileState::planned;
  // An import's copy: the hash of the bytes it was made from and of what it held when the import
  // left it, each as "<kind>:<hex>" ("xxh64:..."); empty when not known.
  std::string source_hash{};
  std::string copy_hash{};
};

// What a run is; the journal keeps each by its name ("import", "process", "sort").
enum class RunKind { import, process, sort };

// How a run stands: running until it ends finished or failed; an undo leaves it undone or partly
// undone. A run that never ended and whose process is gone is interrupted, which is never stored:
// the run's lock tells it. The journal keeps each by its name ("partly undone").
enum class RunOutcome { running, finished, failed, undone, partly_undone, interrupted };

std::string_view run_kind_name(RunKind kind);
std::optional<RunKind> run_kind_named(std::string_view name);
std::string_view run_outcome_name(RunOutcome outcome);
std::optional<RunOutcome> run_outcome_named(std::string_view name);

struct RunRecord {
  std::int64_t id = 0;
  RunKind kind = RunKind::import;
  std::int64_t started_ms = 0;
  std::optional<std::int64_t> ended_ms;  // none: still running, or killed
  RunOutcome outcome = RunOutcome::running;
  std::string detail;                    // the outcome line or the error text
  std::int64_t files = 0;
  std::int64_t done = 0;
  std::int64_t undone = 0;
  // An unended run whose process still lives (it holds the run's lock): running, not interrupted.
  bool running = false;
  std::string folder{};  // what it writes into: a sort's output folder, an import's input folder
};

// Why no run begins now.
inline constexpr std::string_view kUndoRunning = "an undo is running; start again once it has ended";

// What a run is and the folder it writes into.
struct RunStart {
  RunKind kind;
  std::filesystem::path folder;
};

// Why a run did not begin: the journal failed (the work may go on without it), or, `refused`,
// an undo holds the journal (the work must wait for it).
struct RunNotBegun {
  Error error;
  bool refused = false;
};

// What an undo holds while it works: its run, and the journal against new runs.
struct UndoHold {
  platform::FileLock run;
  platform::FileLock undoing;
};

// A device clock's rate against a reference clock, as a solve measured it on one day: what the
// next day's solve starts from. Devices and the reference by their chain keys.
struct ClockRate {
  std::string device;
  std::string reference;
  std::int64_t day = 0;  // days since 1970 of the device's last linked reading
  double rate_ppm = 0.0;
  double sigma_ppm = 0.0;
  bool operator==(const ClockRate&) const = default;
};

// A card or folder an import copied, as it was then. Its files are the run's whose source lies
// below `root`.
struct CardRecord {
  std::int64_t run = 0;
  std::string root;         // where it was read from (a mount point, a folder)
  std::string name;         // the folder's own name, "A001"
  std::string uuid;         // its file system's, where the system gives one; empty otherwise
  std::string label;        // its file system's volume label, where it has one
  std::string serial;       // the serial of the device holding it, where the system gives one
  std::string fingerprint;  // of its file list: each file's path below it, size and modification time
  std::int64_t files = 0;
  bool operator==(const CardRecord&) const = default;
};

// A file moved on by processing or the sort, and not taken back.
struct FileMove {
  std::int64_t run = 0;
  std::string destination;
};

class Journal {
 public:
  // The journal of `<data_dir>/orvane.db`, opened as open_project_database opens it.
  static Result<Journal> open(const std::filesystem::path& data_dir);

  // Commits that wait for the disk are marked "durable"; the others are taken along by the next
  // durable one, and what a crash may lose of them is read back from where the files are.
  // The run is held by this journal, and so by this process, until end_run or the process ends:
  // whoever reads it meanwhile finds it running.
  std::expected<std::int64_t, RunNotBegun> begin_run(RunKind kind, const std::filesystem::path& folder = {});
  // Durable.
  Status end_run(std::int64_t run, RunOutcome outcome, std::string_view detail);
  // Holds run `run` for as long as the lock lives, for work on it that must not meet its own
  // process or another such work (an undo). Fails, naming the run, while it is held.
  Result<platform::FileLock> hold(std::int64_t run);
  // Holds run `run` for its undo (as `hold` does) and the journal for undoing: no run of any
  // process begins until the hold goes. Returns once every run that began before it is readable,
  // so the caller's next look at the runs finds each one that may still be running.
  Result<UndoHold> hold_for_undo(std::int64_t run);
  // Whether an undo holds the journal of `data_dir` now, whether or not the journal can be opened.
  static bool undo_running(const std::filesystem::path& data_dir);
  // Files of the run, and its other state as one document (a sort's used-up timeline entries;
  // empty when none), in one durable transaction, committed before any of them is touched.
  Status add_files(std::int64_t run, const std::vector<FileRecord>& files, std::string_view entries = {});
  // Each file of `moved` (its place in the run, where it is now) is done, all in one transaction;
  // an empty place: where it was planned to go.
  Status mark_done(std::int64_t run, std::vector<std::pair<std::int64_t, std::string>> moved);
  // File `seq` of the run was made from bytes of `source_hash` and holds `copy_hash` (see
  // FileRecord). Durable: it is written before the copy holds those bytes.
  Status set_hashes(std::int64_t run, std::int64_t seq, std::string_view source_hash, std::string_view copy_hash);
  // Durable.
  Status mark_undone(std::int64_t run, std::int64_t seq);
  Status add_folders(std::int64_t run, const std::vector<std::string>& folders);
  // Durable.
  Status set_outcome(std::int64_t run, RunOutcome outcome);
  Result<std::string> entries(std::int64_t run);
  // Copies what the write-ahead log holds into the database file, as far as no reader needs the
  // log; SQLite otherwise does it in whichever commit finds the log long. What is not copied now
  // (another process copying at the same time) is copied by a later checkpoint: nothing is lost.
  void checkpoint();

  // A number that changes whenever another connection (of this process or another) commits to the
  // database: a cheap look for whether the runs need reading again.
  Result<std::int64_t> data_version();
  // What the user must hear when this open found the database damaged: where the damaged file
  // is kept, and the new one; nothing otherwise.
  std::optional<std::string> damaged_notice() const;
  // Newest first.
  Result<std::vector<RunRecord>> runs();
  Result<RunRecord> run(std::int64_t id);
  Result<std::vector<FileRecord>> files(std::int64_t run);
  // The files from `source` that runs of `kind` handled and no undo took back, oldest first. A
  // file a killed run left unfinished counts where its row keeps the hash its copy was to hold:
  // the copy may stand in its place already, rewritten (tagged) before the kill.
  Result<std::vector<FileRecord>> files_made_from(RunKind kind, std::string_view source);
  // The moves of the file at `source` by processing or the sort that no undo took back, oldest
  // first: where the journal follows a file to from its copy.
  Result<std::vector<FileMove>> done_moves_from(std::string_view source);
  // Keeps what identifies a card an import copies, replacing what run `card.run` kept for the same root.
  Status add_card(const CardRecord& card);
  // Every card of every import, oldest run first.
  Result<std::vector<CardRecord>> cards();
  // In the order they were created.
  Result<std::vector<std::string>> folders(std::int64_t run);
  // Keeps each rate, replacing what was kept for the same device, reference and day.
  Status remember_clock_rates(const std::vector<ClockRate>& rates);
  // Every rate kept, by device, reference and day.
  Result<std::vector<ClockRate>> clock_rates();

 private:
  Journal(Database db, std::filesystem::path locks) : db_(std::move(db)), locks_(std::move(locks)) {}
  std::filesystem::path lock_path(std::int64_t run) const;
  std::filesystem::path undo_lock_path() const;
  // Fails with `busy` while another holder has it; `what` names the lock in other failures.
  Result<platform::FileLock> lock(const std::filesystem::path& path, std::string_view busy, std::string_view what);
  // `run` as it is now: whether its process holds it, and its end if it ended while we looked.
  Status look_at(RunRecord& run);

  Database db_;
  std::filesystem::path locks_;  // one lock file per run held
  std::map<std::int64_t, platform::FileLock> held_;
  std::optional<std::filesystem::path> damaged_;  // where this open moved a damaged database
};

}  // namespace orvane::store
