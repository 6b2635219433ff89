#pragma once
// Background tasks: the interface the task runner drives, the progress record a task shares
// with its worker thread, and the start and collect protocol every task follows.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/crash_report.hpp"
#include "base/error.hpp"

namespace orvane {

struct State;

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

// The fixed error of a task whose worker thread aborted; the cause reaches the user
// only through the crash report.
inline constexpr std::string_view kWorkerAbortedText = "the task's worker thread crashed";

// A task id: uniform over 0 .. 2^64 - 2 from the calling thread's fast generator.
std::uint64_t new_task_id();

// The join handle of a worker thread together with the slot its result lands in.
// Dropping it detaches a thread that still runs.
template <class Values>
class Worker {
 public:
  // Starts `body` on a new thread. A fatal error or any exception inside the body is reported
  // as a crash and ends only that thread. Failure to start the thread is fatal.
  static Worker spawn(std::function<Result<Values>()> body) {
    Worker worker;
    auto slot = worker.slot_;
    try {
      worker.thread_ = std::thread([slot, body = std::move(body)] {
        run_guarded("a worker thread", [&] { slot->result.emplace(body()); });
        slot->ended.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      fatal("failed to spawn thread");
    }
    return worker;
  }

  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    slot_ = std::move(other.slot_);
    return *this;
  }
  ~Worker() {
    if (thread_.joinable()) thread_.detach();
  }

  // Never blocks.
  bool has_ended() const { return slot_->ended.load(std::memory_order_acquire); }

  // Joins a thread that has ended: its result, or nothing when it aborted.
  std::optional<Result<Values>> join() {
    thread_.join();
    return std::move(slot_->result);
  }

 private:
  struct Slot {
    std::atomic<bool> ended{false};
    std::optional<Result<Values>> result;
  };
  Worker() : slot_(std::make_shared<Slot>()) {}

  std::thread thread_;
  std::shared_ptr<Slot> slot_;
};

// The interface every background job implements. All operations run on the frame loop's thread.
class Task {
 public:
  Task() : id(new_task_id()) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  virtual ~Task() = default;

  TaskProgress get_progress() const { return progress; }
  virtual bool is_running() const = 0;
  virtual Status attempt_run(State& state) = 0;
  virtual std::string get_name() const = 0;
  virtual bool silent() const { return false; }
  virtual void cancel_task() = 0;
  virtual Status attempt_collect(State& state) = 0;
  bool is_finished() const { return finished; }
  std::uint64_t get_id() const { return id; }
  // The follow-up tasks to queue after this one finished without error.
  virtual std::vector<std::unique_ptr<Task>> chain_tasks() const { return {}; }

 protected:
  TaskProgress progress;
  std::uint64_t id;
  bool finished = false;
};

using TaskList = std::vector<std::unique_ptr<Task>>;

// A chain of new, default-made tasks, in the given order.
template <class... Tasks>
TaskList make_chain() {
  TaskList chain;
  (chain.push_back(std::make_unique<Tasks>()), ...);
  return chain;
}

// The start and collect protocol for a task whose worker returns a `Values` bundle.
// A concrete task checks and borrows its values in attempt_run, then calls
// prepare_progress/announce_start and launch; it hands the bundle back in hand_back.
template <class Values>
class WorkerTask : public Task {
 public:
  bool is_running() const override { return handle_.has_value() && !finished; }

  void cancel_task() override {
    handle_.reset();
    finished = true;
  }

  Status attempt_collect(State& state) override {
    if (!handle_ || !handle_->has_ended()) return {};
    finished = true;
    Worker<Values> worker = std::move(*handle_);
    handle_.reset();
    auto outcome = worker.join();
    if (!outcome) return fail(std::string(kWorkerAbortedText));
    // The whole error, causes included: the history shows them.
    if (!*outcome) return fail(outcome->error());
    return hand_back(state, std::move(**outcome));
  }

 protected:
  // Gives each value of the bundle back to its holder, in the task's order; the first failure ends it.
  virtual Status hand_back(State& state, Values&& values) = 0;

  // The common progress start: one step done, "starting thread".
  void announce_start() {
    progress.advance(1);
    progress.set_status("starting thread");
  }

  // Runs `body` on the task's own worker thread with a second handle onto the progress record.
  void launch(std::function<Result<Values>(TaskProgress&)> body) {
    finished = false;
    handle_ = Worker<Values>::spawn([body = std::move(body), worker_progress = progress]() mutable {
      return body(worker_progress);
    });
  }

 private:
  std::optional<Worker<Values>> handle_;
};

}  // namespace orvane
