#pragma once
// One run writing itself into the journal while it works: its files planned ahead of the work,
// each marked done after it. No file is touched before its row is committed: a row the journal
// could not take stops the work on that file. What comes after the work (a file marked done, the
// run's end) never undoes it: the first thing the journal could not take then is kept for the
// run's end. The writing happens on a thread of the run's own, so that a run's files are handled
// while the journal waits for the disk.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

// Moves marked done per commit: enough that a run of thousands of files pays for few commits,
// few enough that a killed run leaves little to be read back from the tree.
inline constexpr std::size_t kMovesPerCommit = 256;

// A file a run is about to handle: `source` is to become `destination` (the file system's
// bytes). Its row gets the source's size and modification time when it is written
// (platform::stat_regular_file; -1 when unreadable), which tell later whether the file changed.
struct PlannedFile {
  std::int64_t seq = 0;
  std::string source;
  std::string destination;
  std::string entry;
};

// The journal's text for a timeline entry's time, "<clock> <device key>", and back.
std::string entry_text(const DeviceTime& time);
Result<DeviceTime> entry_time(const std::string& text);

// Its methods may be called from several threads at once.
class RunLog {
 public:
  // `what` names the run in the failure its end reports ("the sort"). Files done are committed
  // `done_batch` at a time: a killed run's last batch is read back from where its files are.
  RunLog(store::Journal& journal, std::int64_t run, std::string_view what, std::size_t done_batch);
  // Writes what was handed over and not yet written; the moves still waiting for their batch stay
  // unmarked, as a killed run's do.
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Hands `files` over to be written, with the run's other state (store::Journal::add_files), in
  // durable transactions, the first small, so that the first file waits little, and returns at
  // once: no file may be touched before written_ahead has succeeded for it.
  void planned(std::vector<PlannedFile> files, std::string entries = {});
  // Returns once file `seq`'s row has been committed to the disk; fails when it could not be, or
  // was never planned: the file must then be left as it is.
  Status written_ahead(std::int64_t seq);
  // Before the work that needs them, the folders it creates, outermost first; returns once they
  // are committed, and fails when they could not be: the folders must then not be made.
  Status created_folders(const std::vector<std::filesystem::path>& folders);
  // File `seq` of the plan is now `where`.
  void done(std::int64_t seq, const std::filesystem::path& where);
  // File `seq`, done, was made from bytes of `source_hash` and holds, or is about to hold,
  // `copy_hash` (Journal::set_hashes); returns once that has been committed to the disk, and fails
  // when it could not be: the copy must then not come to hold anything else.
  Status hashed(std::int64_t seq, std::string source_hash, std::string copy_hash);
  // What identifies each card the run reads (Journal::add_card, with the run's id filled in);
  // returns once it has been written, and fails when it could not be.
  Status cards(std::vector<store::CardRecord> cards);
  // Marks the last files done, waits for everything handed over to be written and ends the run
  // with `outcome` (finished or failed) and its line; the first thing the journal could not
  // record, if any.
  Status finish(store::RunOutcome outcome, std::string_view detail);

 private:
  // Queues `job` for the writer, as job number queued_ + 1. Called with the lock held.
  void queue(std::function<Status()> job);
  void queue_done();
  // Returns once the writer has finished job number `job`, with its error, if it failed. Called
  // with the lock held.
  Status wait_for(std::uint64_t job, std::unique_lock<std::mutex>& lock);
  // The writer's loop: the jobs in the order they were queued, until stopped with none left.
  void write();
  void stop_writer();
  void keep_first(Status status);

  store::Journal& journal_;
  std::int64_t run_;
  std::string what_;
  std::size_t done_batch_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a job queued or written, or the writer told to stop
  std::deque<std::function<Status()>> jobs_;
  std::uint64_t queued_ = 0;   // jobs ever queued
  std::uint64_t written_ = 0;  // jobs the writer has finished, the oldest first
  bool stopping_ = false;
  std::unordered_map<std::int64_t, std::uint64_t> planned_;  // the job that writes each file's row
  std::unordered_map<std::uint64_t, Error> failed_jobs_;      // what each job that failed said
  std::vector<std::pair<std::int64_t, std::string>> done_;
  // Each planned file's destination, known to the writer alone: a file done where it was
  // planned to go is marked without its path.
  std::unordered_map<std::int64_t, std::string> destinations_;
  std::optional<Error> failure_;
  std::thread writer_;  // the only user of the journal's connection until finish or the end
};

}  // namespace orvane
