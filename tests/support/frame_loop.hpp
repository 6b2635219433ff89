#pragma once
// Drives a State the way the frame loop does: restore pass, task runner, main-thread jobs.

#include <chrono>
#include <thread>

#include "core/main_queue.hpp"
#include "tasks/task.hpp"

namespace orvane::testing {

inline void tick(State& state) {
  drain_main_queue();
  restore_dropped_variables(state);
  update_tasks(state);
}

// Ticks until the task list is empty (every task run, collected and swept, chains included);
// false on time-out.
inline bool run_until_idle(State& state, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  update_tasks(state);
  while (!state.tasks.empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tick(state);
  }
  return true;
}

// Ticks until `task` has finished (collected or cancelled), without sweeping it afterwards.
inline bool run_until_finished(State& state, const Task& task,
                               std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!task.is_finished()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    drain_main_queue();
    update_tasks(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvane::testing
