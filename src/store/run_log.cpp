/*
 * Buffers finished files in memory and passes them to the journal in batches, holding the mutex in
 * each public method. Planned destinations are remembered so that `done` can tell a file that
 * landed elsewhere. Journal errors reach the caller only through `finish`, which flushes the last
 * batch before ending the run.
 */
#include "store/run_log.hpp"

#include "platform/platform.hpp"

namespace orvane::store {

namespace fs = std::filesystem;

FileRecord planned_file(std::int64_t seq, const fs::path& source, const fs::path& destination, std::string entry) {
  const auto stamp = platform::stat_regular_file(source).value_or(platform::RegularFileStat{-1, -1});
  return {seq, source.native(), destination.native(), stamp.size, stamp.modified_ns, std::move(entry), FileState::planned};
}

void RunLog::planned(const std::vector<FileRecord>& files, std::string_view entries) {
  if (files.empty() && entries.empty()) return;
  const std::scoped_lock lock(mutex_);
  for (const FileRecord& file : files) planned_.emplace(file.seq, file.destination);
  keep_first(journal_.add_files(run_, files, entries));
}

void RunLog::created_folders(const std::vector<fs::path>& folders) {
  if (folders.empty()) return;
  std::vector<std::string> paths;
  for (const fs::path& folder : folders) paths.push_back(folder.native());
  const std::scoped_lock lock(mutex_);
  keep_first(journal_.add_folders(run_, paths));
}

void RunLog::done(std::int64_t seq, const fs::path& where) {
  const std::scoped_lock lock(mutex_);
  const auto planned = planned_.find(seq);
  // An empty string means "where it was planned"; a file renamed on the way, or a `seq` never
  // planned, is stored with its full path.
  done_.emplace_back(seq, planned != planned_.end() && planned->second == where.native() ? std::string() : where.native());
  if (done_.size() >= done_batch_) flush();
}

// Call with `mutex_` held, as `done` and `finish` do; locking again here would deadlock.
void RunLog::flush() {
  if (done_.empty()) return;
  // The batch is emptied even when the journal refuses it, so it is not sent twice.
  keep_first(journal_.mark_done(run_, std::exchange(done_, {})));
}

void RunLog::keep_first(Status status) {
  if (!status && !failure_) failure_ = status.error();
}

Status RunLog::finish(std::string_view outcome, std::string_view detail) {
  const std::scoped_lock lock(mutex_);
  flush();
  keep_first(journal_.end_run(run_, outcome, detail));
  if (failure_) return fail(failure_->context("the journal could not record " + what_));
  return {};
}

}  // namespace orvane::store
