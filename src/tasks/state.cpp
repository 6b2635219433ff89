#include "tasks/state.hpp"

#include <array>

#include "tasks/task.hpp"

namespace orvane {

State::State() = default;
State::~State() = default;

namespace {

// Removes finished tasks; returns the follow-up tasks of those that ended without error.
TaskList sweep_finished(TaskList& tasks) {
  TaskList pending;
  TaskList kept;
  kept.reserve(tasks.size());
  for (auto& task : tasks) {
    if (!task->is_finished()) {
      kept.push_back(std::move(task));
      continue;
    }
    if (!task->get_progress().error_text()) {
      for (auto& follow_up : task->chain_tasks()) pending.push_back(std::move(follow_up));
    }
  }
  tasks = std::move(kept);
  return pending;
}

void advance_task(Task& task, State& state) {
  TaskHistory& history = state.history;
  if (task.is_finished()) return;
  // A start may replace the task's progress record, so it is fetched after each operation.
  if (task.is_running()) {
    auto collected = task.attempt_collect(state);
    TaskProgress progress = task.get_progress();
    if (!collected) {
      progress.record_error(collected.error().detailed_text());
      progress.mark_done();
      history.record(task.facts(), Outcome::Failed, collected.error(), Clock::now(), WallClock::now());
    } else if (task.is_finished()) {
      progress.record_error(std::nullopt);
      progress.set_status("finished");
      progress.mark_done();
      history.record(task.facts(), Outcome::Succeeded, std::nullopt, Clock::now(), WallClock::now());
    }
    return;
  }
  if (auto started = task.attempt_run(state); !started) {
    task.get_progress().set_status(started.error().short_text());
    task.cancel_task();
    history.record(task.facts(), Outcome::NotStarted, started.error(), Clock::now(), WallClock::now());
  } else {
    history.note_start(task.get_id(), Clock::now());
  }
}

// Samples every running task's progress; the meters of tasks no longer running are dropped.
void sample_progress(State& state) {
  const Clock::time_point now = Clock::now();
  std::unordered_map<std::uint64_t, ProgressMeter> meters;
  for (const auto& task : state.tasks) {
    if (!task->is_running()) continue;
    ProgressMeter& meter = meters[task->get_id()] = std::move(state.progress_meters[task->get_id()]);
    meter.sample(task->get_progress(), now);
  }
  state.progress_meters = std::move(meters);
}

}  // namespace

std::optional<RateEstimate> rate_of(const State& state, const Task& task) {
  const auto found = state.progress_meters.find(task.get_id());
  if (found == state.progress_meters.end()) return std::nullopt;
  return found->second.estimate();
}

void update_tasks(State& state) {
  TaskList pending = sweep_finished(state.tasks);
  for (auto& task : pending) state.tasks.push_back(std::move(task));

  // Task operations see an empty list: they never add tasks themselves.
  TaskList tasks = std::move(state.tasks);
  state.tasks.clear();
  for (auto& task : tasks) advance_task(*task, state);
  state.tasks = std::move(tasks);
  sample_progress(state);
}

void restore_dropped_variables(State& state) {
  TaskIds live_ids;
  for (const auto& task : state.tasks) live_ids.insert(task->get_id());
  clear_finished_tasks(state.command_pool, live_ids);
  // The options holder is restored like the others: a sort that never hands the options back
  // must not block every later sort until a restart.
  const std::array<ValueHolderExt*, 8> holders = {&state.timeline,       &state.input_folder,   &state.output_folder,
                                                  &state.unsorted_folder, &state.unsorted_files, &state.new_files,
                                                  &state.save_location_options, &state.backup_folders};
  for (ValueHolderExt* holder : holders) holder->restore_if_dropped(live_ids);
}

Status add_task_without_duplicate(State& state, std::unique_ptr<Task> task) {
  const std::string name = task->get_name();
  for (const auto& listed : state.tasks) {
    if (listed->get_name() == name) return fail("task already exists");
  }
  state.tasks.push_back(std::move(task));
  return {};
}

}  // namespace orvane
