/*
 * Keeps the live figures of a running task where several threads can write and read them. Copies
 * of a handle point to one shared Record, so a worker's setter calls show up in a watcher's
 * getters. Each field is synchronised alone, so two getter calls can straddle an update and need
 * not describe the same moment. Elapsed time depends on order: a start instant must be set before
 * mark_done can freeze it.
 */
#include "core/task_progress.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "base/random.hpp"
#include "base/text.hpp"

namespace orvane {

// Each text and each instant sits behind its own reader-writer lock.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = {}) : value_(std::move(value)) {}
  // Returns a copy made under the shared lock, so no caller holds a reference that a later set
  // could change.
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    // The parameter was built before the lock was taken, so only the move happens while readers
    // are kept out.
    value_ = std::move(value);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

struct TaskProgress::Record {
  Guarded<std::string> status;
  Guarded<std::string> outcome;
  Guarded<std::optional<std::string>> error;
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> total_count{0};
  // Tells a task that never counts files apart from one that does; a zero in files alone could
  // not.
  std::atomic<bool> counts_files{false};
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  Guarded<std::optional<Clock::time_point>> started_at;
  Guarded<std::optional<Clock::time_point>> stopped_at;
};

TaskProgress::TaskProgress(std::uint64_t total_count) : record_(std::make_shared<Record>()) {
  record_->total_count.store(total_count);
}

TaskProgress TaskProgress::started_now(std::uint64_t total_count) {
  TaskProgress progress(total_count);
  progress.record_->started_at.set(Clock::now());
  return progress;
}

void TaskProgress::set_status(std::string status) { record_->status.set(std::move(status)); }
void TaskProgress::set_outcome(std::string outcome) { record_->outcome.set(std::move(outcome)); }
void TaskProgress::record_error(std::optional<std::string> error) { record_->error.set(std::move(error)); }
void TaskProgress::set_position(std::uint64_t position) { record_->position.store(position); }
// One atomic addition, so simultaneous calls from several threads lose no amount.
void TaskProgress::advance(std::uint64_t amount) { record_->position.fetch_add(amount); }
void TaskProgress::set_total_count(std::uint64_t total_count) { record_->total_count.store(total_count); }

void TaskProgress::mark_done() {
  // Without a start instant this does nothing. A repeated call moves the stop instant to the later
  // time.
  if (record_->started_at.get()) record_->stopped_at.set(Clock::now());
}

void TaskProgress::count_file(std::uint64_t bytes) {
  record_->files.fetch_add(1);
  record_->bytes.fetch_add(bytes);
  // Set after the counters, so a reader that sees the flag also sees at least one file.
  record_->counts_files.store(true);
}

std::optional<std::uint64_t> TaskProgress::files_handled() const {
  if (!record_->counts_files.load()) return std::nullopt;
  return record_->files.load();
}

std::uint64_t TaskProgress::bytes_handled() const { return record_->bytes.load(); }

std::string TaskProgress::status_text() const { return record_->status.get(); }
std::string TaskProgress::outcome_text() const { return record_->outcome.get(); }
std::optional<std::string> TaskProgress::error_text() const { return record_->error.get(); }
std::uint64_t TaskProgress::position() const { return record_->position.load(); }
std::uint64_t TaskProgress::total_count() const { return record_->total_count.load(); }

double TaskProgress::percent() const {
  // Read once, so the zero test and the division use the same total even if another thread changes
  // it. Position 50 of 200 gives 25.0, and 300 of 200 gives 150.0.
  const std::uint64_t total = total_count();
  if (total == 0) return 0.0;
  return static_cast<double>(position()) / static_cast<double>(total) * 100.0;
}

std::optional<Clock::duration> TaskProgress::elapsed() const {
  const auto started = record_->started_at.get();
  if (!started) return std::nullopt;
  const auto stopped = record_->stopped_at.get();
  // Runs up to the present until a stop instant exists, then stays fixed.
  return stopped.value_or(Clock::now()) - *started;
}

void report_found_file(TaskProgress& progress, const std::filesystem::path& file) {
  const std::string name = file.filename().native();
  progress.set_status("found" + (is_valid_utf8(name) ? name : std::string("filename error")));
}

std::uint64_t new_task_id() {
  // Redraw the single excluded value so the rest stay uniform.
  for (;;) {
    const std::uint64_t id = random_u64();
    if (id != std::numeric_limits<std::uint64_t>::max()) return id;
  }
}

}  // namespace orvane
