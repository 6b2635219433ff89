/*
 * Turns what a run's threads report into numbered jobs in one queue and runs them in order on a
 * single writer thread. planned and done return without waiting for the disk, while written_ahead,
 * created_folders, hashed and cards wait until written_ reaches their job's number. mutex_ guards
 * the queue, the counters and the maps both sides read, but is released while a job runs;
 * destinations_ needs no lock because only jobs touch it. finish joins the writer before it uses
 * the journal itself, so nothing may be queued or waited for after it.
 */
#include "engine/journal/run_log.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "engine/timeline/timeline_reader.hpp"
#include "platform/platform.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The stamp is taken before source is moved out, while the path is still there to look at.
store::FileRecord row_of(PlannedFile file) {
  const auto stamp = platform::stat_regular_file(file.source).value_or(platform::RegularFileStat{-1, -1});
  return {file.seq, std::move(file.source), std::move(file.destination), stamp.size, stamp.modified_ns,
          std::move(file.entry), store::FileState::planned};
}

// The first transaction of a plan holds this many rows, each next one twice as many: the first
// file waits for few rows, and the next rows are written while the files before them are handled.
constexpr std::size_t kFirstCommit = 32;

}  // namespace

std::string entry_text(const DeviceTime& time) {
  return fmt::format("{} {}", time.internal_clock, time_chain_key(time.device_id));
}

Result<DeviceTime> entry_time(const std::string& text) {
  const auto space = text.find(' ');
  std::uint64_t clock = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + std::min(space, text.size()), clock);
  // The number must end exactly at the first space: "12x key" stops at the x and fails, as do an
  // empty or an overflowing clock. Without a space, npos was clamped to the text's size above so
  // that the pointer stays in range.
  if (space == std::string::npos || error != std::errc() || end != text.data() + space)
    return fail(fmt::format("the journal's entry {:?} is not a device time", text));
  auto device = read_device_key(text.substr(space + 1));
  if (!device) return fail(device.error());
  return DeviceTime{clock, std::move(*device)};
}

// writer_ is declared last, so the members the new thread uses exist before it starts.
RunLog::RunLog(store::Journal& journal, std::int64_t run, std::string_view what, std::size_t done_batch)
    : journal_(journal), run_(run), what_(what), done_batch_(done_batch), writer_([this] { write(); }) {
  // While the run works out its plan, the log the earlier runs left is copied into the database:
  // the copy then does not fall on a commit the run waits for, and this run starts a short log.
  const std::scoped_lock lock(mutex_);
  queue([this] {
    journal_.checkpoint();
    return Status{};
  });
}

RunLog::~RunLog() { stop_writer(); }

void RunLog::planned(std::vector<PlannedFile> files, std::string entries) {
  if (files.empty() && entries.empty()) return;
  const std::scoped_lock lock(mutex_);
  planned_.reserve(planned_.size() + files.size());
  std::size_t first = 0;
  std::size_t batch = kFirstCommit;
  // Runs once even without files, so that entries alone still get a job. 100 files go as 32, 64
  // and 4, in three jobs.
  do {
    const std::size_t end = std::min(files.size(), first + batch);
    std::vector<PlannedFile> chunk(std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(first)),
                                   std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(end)));
    // Numbering and queueing share one hold of the lock, so no other thread's job can take this
    // number in between.
    for (const PlannedFile& file : chunk) planned_[file.seq] = queued_ + 1;  // the job queued next
    // The run's other state goes with its first rows.
    queue([this, chunk = std::move(chunk), entries = std::exchange(entries, {})]() mutable {
      std::vector<store::FileRecord> rows;
      rows.reserve(chunk.size());
      for (PlannedFile& file : chunk) {
        destinations_[file.seq] = file.destination;
        rows.push_back(row_of(std::move(file)));
      }
      return journal_.add_files(run_, rows, entries);
    });
    first = end;
    batch *= 2;
  } while (first < files.size());
}

Status RunLog::written_ahead(std::int64_t seq) {
  std::unique_lock lock(mutex_);
  const auto planned = planned_.find(seq);
  if (planned == planned_.end()) return fail(fmt::format("file {} of {} was never written to the journal", seq, what_));
  // The number goes by value, since another thread may rehash planned_ while this one waits.
  return wait_for(planned->second, lock);
}

Status RunLog::created_folders(const std::vector<fs::path>& folders) {
  if (folders.empty()) return {};
  std::vector<std::string> paths;
  for (const fs::path& folder : folders) paths.push_back(folder.native());
  std::unique_lock lock(mutex_);
  queue([this, paths = std::move(paths)] { return journal_.add_folders(run_, paths); });
  return wait_for(queued_, lock);
}

void RunLog::done(std::int64_t seq, const fs::path& where) {
  const std::scoped_lock lock(mutex_);
  done_.emplace_back(seq, where.native());
  if (done_.size() >= done_batch_) queue_done();
}

Status RunLog::hashed(std::int64_t seq, std::string source_hash, std::string copy_hash) {
  std::unique_lock lock(mutex_);
  queue_done();  // the row is marked done first
  queue([this, seq, source = std::move(source_hash), copy = std::move(copy_hash)] {
    return journal_.set_hashes(run_, seq, source, copy);
  });
  // Reports the hash job alone; a failure to mark the files done comes out in finish.
  return wait_for(queued_, lock);
}

Status RunLog::cards(std::vector<store::CardRecord> cards) {
  std::unique_lock lock(mutex_);
  queue([this, cards = std::move(cards)]() mutable {
    for (store::CardRecord& card : cards) {
      card.run = run_;
      if (auto added = journal_.add_card(card); !added) return added;
    }
    return Status{};
  });
  return wait_for(queued_, lock);
}

Status RunLog::wait_for(std::uint64_t job, std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return written_ >= job; });
  // Jobs finish in order, so the count alone tells that this one is over. Failures are never
  // erased: each file of a failed chunk gets the same error, however late it asks.
  if (const auto failed = failed_jobs_.find(job); failed != failed_jobs_.end())
    return fail(failed->second.context("the journal could not record " + what_ + " ahead of its work"));
  return {};
}

void RunLog::queue(std::function<Status()> job) {
  jobs_.push_back(std::move(job));
  ++queued_;
  changed_.notify_all();
}

void RunLog::queue_done() {
  if (done_.empty()) return;
  queue([this, moved = std::exchange(done_, {})]() mutable {
    for (auto& [seq, where] : moved)
      if (const auto planned = destinations_.find(seq); planned != destinations_.end() && planned->second == where)
        where.clear();
    return journal_.mark_done(run_, std::move(moved));
  });
}

void RunLog::write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
    // Empty here means stopping: jobs still queued at the stop are run before the thread ends.
    if (jobs_.empty()) return;
    std::function<Status()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    Status status = job();
    lock.lock();
    // Counted first, so that written_ is this job's own number when its error is filed; the lock
    // keeps waiters from seeing one without the other.
    ++written_;
    if (!status) failed_jobs_.emplace(written_, status.error());
    keep_first(std::move(status));
    changed_.notify_all();
  }
}

void RunLog::stop_writer() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Joined without the lock, which the writer needs to finish. After finish, the destructor finds
  // nothing left to join.
  if (writer_.joinable()) writer_.join();
}

void RunLog::keep_first(Status status) {
  if (!status && !failure_) failure_ = status.error();
}

Status RunLog::finish(store::RunOutcome outcome, std::string_view detail) {
  {
    const std::scoped_lock lock(mutex_);
    queue_done();
  }
  stop_writer();
  // Attempted even when earlier jobs failed; keep_first lets the earliest error stand.
  keep_first(journal_.end_run(run_, outcome, detail));
  if (failure_) return fail(failure_->context("the journal could not record " + what_));
  return {};
}

}  // namespace orvane
