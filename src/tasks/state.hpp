#pragma once
// The whole application state, owned and touched only by the frame loop's thread, and the
// task runner that drives the queued and running tasks.

#include <array>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/progress_meter.hpp"
#include "core/task_progress.hpp"
#include "core/val_hold.hpp"
#include "engine/history/run_history.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "platform/platform.hpp"
#include "tasks/sort_preview.hpp"
#include "tasks/task_history.hpp"
#include "tools/command_pool.hpp"

namespace orvane {

using Path = std::filesystem::path;
using PathList = std::vector<Path>;

// The background jobs the task runner drives; their interface, which takes this state, is in
// tasks/task.hpp.
class Task;
using TaskList = std::vector<std::unique_ptr<Task>>;

struct State {
  // Made and ended where the task interface is complete.
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ValueHolder<Path> input_folder{"input_folder", Path()};
  ValueHolder<Path> unsorted_folder{"unsorted_folder", Path()};
  ValueHolder<Path> output_folder{"output_folder", Path()};
  // Folders that receive a verbatim copy of each imported folder besides the input folder.
  ValueHolder<PathList> backup_folders{"backup_folders", PathList()};
  ValueHolder<PathList> new_files{"new_files", PathList()};
  ValueHolder<PathList> unsorted_files{"unsorted_files", PathList()};
  ValueHolder<Timeline> timeline{"timeline", Timeline()};
  ValueHolder<SaveLocationOptions> save_location_options{"save_location_options", SaveLocationOptions()};
  // Queued, running and finished-but-not-yet-swept tasks, in queue order.
  TaskList tasks;
  // The ready-made tasks the window's task menu offers; each choice is replaced by a new one.
  TaskList ready_made_tasks;
  // How every task of this session ended, as the task runner recorded it.
  TaskHistory history;
  // Where the last import picked what it imported from: the next import's picker opens there.
  Path import_picked_from;
  // The journal's runs, of this session and earlier ones, as the window lists them.
  JournalRuns journal_runs;
  // The folder tree the sorting dialog shows, worked out off the frame loop.
  SortPreview sort_preview;
  // Rate and time left of each running task, sampled by the task runner.
  std::unordered_map<std::uint64_t, ProgressMeter> progress_meters;
  // The saved timeline file as the state last took it in or saved it: another program's save
  // changes it.
  std::optional<platform::RegularFileStat> saved_timeline_stamp;
  // The running ExifTool processes every task borrows from (this handle is owner 0, which never
  // takes any), and what the window shows of them.
  SharedCommandPool command_pool;
  SharedCommandPoolUiState command_pool_ui{command_pool};
};

// Whether every one of `holders` can lend its value now.
inline bool values_available(std::initializer_list<const ValueHolderExt*> holders) {
  for (const ValueHolderExt* holder : holders)
    if (!holder->available()) return false;
  return true;
}

inline constexpr const char* kValuesNotAvailable = "not all of the values are available";

// One pass of the task runner: sweep finished tasks (queueing the chains of those without
// error), then collect running tasks and start queued ones, in list order. Each task that ends or
// is refused its start leaves its outcome in the history.
void update_tasks(State& state);

// The rate and time left of a running task, once they can be estimated.
std::optional<RateEstimate> rate_of(const State& state, const Task& task);

// Gives every value lent to a task that is no longer listed its lent-time copy back.
void restore_dropped_variables(State& state);

// Appends `task` unless a task of the same name is listed; fails with "task already exists".
Status add_task_without_duplicate(State& state, std::unique_ptr<Task> task);

}  // namespace orvane
