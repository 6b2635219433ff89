#pragma once
// The application's start-up and the timed work of every frame, kept apart from the window so that
// they run, and are tested, without one.

#include <chrono>
#include <functional>

#include "tasks/state.hpp"

namespace orvane {

// From now on a fatal error on any thread, and any other abnormal end, is shown in the crash report
// box (on the main thread; a worker waits until it is closed) instead of being printed.
void install_crash_report();

// Begins the tool checks (see StartupToolChecks) and returns the rest of the start-up, for the main
// thread once the state exists: it checks for Homebrew, starts the detached update-check thread,
// takes the tool checks' answers (queueing at most one installation), queues the init task and runs
// one task-runner pass, which starts the first of them. Dialogs the checks ask are shown directly on
// the main thread.
std::function<void(State&)> begin_start_up();

// The two frame-loop timers: the task runner's and the input-folder scan's.
class FrameTimers {
 public:
  static constexpr auto kTaskPeriod = std::chrono::milliseconds(500);
  static constexpr auto kScanPeriod = std::chrono::seconds(5);

  // Both timers start at `now`.
  explicit FrameTimers(Clock::time_point now) : task_tick_(now), scan_tick_(now) {}

  // Runs the restore pass and the task runner, and looks for changes to the journal's runs, when
  // more than 500 ms have passed since they last ran, then offers an input-folder scan when more
  // than 5 s have passed since the last offer. A timer restarts at `now`, not at its due time.
  void run_due(State& state, Clock::time_point now);

  // The first instant at which run_due has work to do.
  Clock::time_point next_due() const;

 private:
  Clock::time_point task_tick_;
  Clock::time_point scan_tick_;
};

}  // namespace orvane
