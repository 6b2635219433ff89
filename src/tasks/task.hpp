#pragma once
// Background tasks: the interface the task runner drives over the application state, and the
// start and collect protocol every task follows.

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
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/crash_report.hpp"
#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "core/val_hold.hpp"
#include "tasks/state.hpp"
#include "tasks/task_history.hpp"

namespace orvane {

// The fixed error of a task whose worker thread aborted; the cause reaches the user
// only through the crash report.
inline constexpr std::string_view kWorkerAbortedText = "the task's worker thread crashed";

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
  // What the history records of it when it ends.
  TaskFacts facts() const { return {id, get_name(), silent(), progress}; }
  // The follow-up tasks to queue after this one finished without error.
  virtual std::vector<std::unique_ptr<Task>> chain_tasks() const { return {}; }

 protected:
  TaskProgress progress;
  std::uint64_t id;
  bool finished = false;
};

// A chain of new, default-made tasks, in the given order.
template <class... Tasks>
TaskList make_chain() {
  TaskList chain;
  (chain.push_back(std::make_unique<Tasks>()), ...);
  return chain;
}

// One value a task borrows from the state: the state's holder, and the field of the task's bundle
// it travels in.
template <class Values, class T>
struct Lend {
  ValueHolder<T> State::*holder;
  T Values::*field;
};

// Spelled out for compilers without deduction from aggregates.
template <class Values, class T>
Lend(ValueHolder<T> State::*, T Values::*) -> Lend<Values, T>;

// The values a task borrows, declared once: whether they can all be lent now, their lending into
// a new bundle, and their hand-back in the declared order.
template <class Values, class... Ts>
class Borrows {
 public:
  constexpr explicit Borrows(Lend<Values, Ts>... lends) : lends_(lends...) {}

  bool available(const State& state) const {
    return std::apply([&](const auto&... lend) { return ((state.*lend.holder).available() && ...); }, lends_);
  }

  // A bundle holding every value, each lent to `borrower`; only after `available` said so.
  Values lend(State& state, std::uint64_t borrower) const {
    Values values{};
    std::apply([&](const auto&... lend) { ((values.*lend.field = (state.*lend.holder).borrow(borrower)), ...); },
               lends_);
    return values;
  }

  // Gives each value back to its holder; the first failure ends it.
  Status hand_back(State& state, Values&& values) const {
    Status status;
    std::apply(
        [&](const auto&... lend) {
          static_cast<void>(((status = (state.*lend.holder).populate(std::move(values.*lend.field))) && ...));
        },
        lends_);
    return status;
  }

 private:
  std::tuple<Lend<Values, Ts>...> lends_;
};

template <class Values, class... Ts>
Borrows(Lend<Values, Ts>...) -> Borrows<Values, Ts...>;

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
