#pragma once
// The progress record a piece of work shares with whoever watches it, from any thread, and the
// ids that tell running work apart.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace orvane {

using Clock = std::chrono::steady_clock;

// The ids of a set of tasks, for instance those still listed.
using TaskIds = std::unordered_set<std::uint64_t>;

// A handle onto a progress record; copies share the record, which lives as long as any handle.
// Any thread may read or write it at any time.
class TaskProgress {
 public:
  // A record with the given total and no start time.
  explicit TaskProgress(std::uint64_t total_count = 0);
  // A record whose elapsed-time clock starts now.
  static TaskProgress started_now(std::uint64_t total_count);

  void set_status(std::string status);
  // What the task did, in one line, for when it has finished (the status then says "finished").
  void set_outcome(std::string outcome);
  void record_error(std::optional<std::string> error);
  void set_position(std::uint64_t position);
  void advance(std::uint64_t amount);
  void set_total_count(std::uint64_t total_count);
  // Freezes the elapsed time, if the record has a start time.
  void mark_done();
  // Counts one file the task has dealt with (copied, moved, sorted) and its size, for the
  // outcome record and the rate; a task that never counts has no file count.
  void count_file(std::uint64_t bytes = 0);

  std::string status_text() const;
  std::string outcome_text() const;
  std::optional<std::string> error_text() const;
  std::uint64_t position() const;
  std::uint64_t total_count() const;
  // position / total * 100, 0 when the total is 0; not clamped.
  double percent() const;
  std::optional<Clock::duration> elapsed() const;
  std::optional<std::uint64_t> files_handled() const;
  std::uint64_t bytes_handled() const;

 private:
  struct Record;
  std::shared_ptr<Record> record_;
};

// Reports a file a folder scan found: "found" and its name, or "filename error" for a name
// that is not UTF-8.
void report_found_file(TaskProgress& progress, const std::filesystem::path& file);

// A task id: uniform over 0 .. 2^64 - 2 from the calling thread's fast generator.
std::uint64_t new_task_id();

}  // namespace orvane
