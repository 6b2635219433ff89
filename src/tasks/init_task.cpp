#include "tasks/init_task.hpp"

#include <fmt/format.h>

#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/file_scan.hpp"
#include "tasks/load_timeline_task.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

// Sets an empty folder path to `<data directory>/<default_name>`, then creates the folder.
Status ensure_folder(Path& folder, const char* default_name, const Path& data_dir, TaskProgress& progress) {
  if (folder.empty()) {
    progress.set_status(std::string("Setting default for ") + default_name);
    folder = data_dir / default_name;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error.message());
  progress.advance(1);
  return {};
}

// What the journal says of the temporary files in the folders; nothing to do while a run or an
// undo of another process lives, or when the journal cannot tell.
std::optional<LeftoverTemporaries> sweepable_temporaries(TaskProgress& progress) {
  if (undo_running_in_project()) return std::nullopt;
  auto journal = open_project_journal();
  auto leftovers = journal ? LeftoverTemporaries::read(*journal) : Result<LeftoverTemporaries>(fail(journal.error()));
  if (!leftovers) {
    progress.set_status("unfinished files of earlier runs are kept: " + leftovers.error().message());
    return std::nullopt;
  }
  if (leftovers->live_run()) return std::nullopt;
  return std::move(*leftovers);
}

// The folders are set up before any other task of this process runs: the temporary files of ours
// in them are another process's, or what a run that was killed left behind.
Result<StateInitValues> init_folders(StateInitValues values, TaskProgress& progress) {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  const std::optional<LeftoverTemporaries> leftovers = sweepable_temporaries(progress);
  TemporarySweep swept;
  for (auto [folder, name] : {std::pair{&values.input_folder, "INPUT"}, std::pair{&values.unsorted_folder, "UNSORTED"},
                              std::pair{&values.output_folder, "PROCESSED"}}) {
    if (auto ensured = ensure_folder(*folder, name, dirs->data_dir, progress); !ensured) return fail(ensured.error());
    if (!leftovers) continue;
    const TemporarySweep in_folder =
        sweep_temporary_files(*folder, [&](const Path& temporary) { return leftovers->completes(temporary); });
    swept.removed += in_folder.removed;
    swept.completed += in_folder.completed;
  }
  const std::size_t finished = leftovers ? leftovers->finish_moves() : 0;
  if (finished > 0) progress.set_status(fmt::format("finished {} moves an earlier run was making", finished));
  if (swept.removed > 0) progress.set_status(fmt::format("removed {} unfinished files of an earlier run", swept.removed));
  if (swept.completed > 0)
    progress.set_status(fmt::format("completed {} files an earlier run was moving", swept.completed));
  return values;
}

}  // namespace

Status InitTask::attempt_run(State& state) {
  if (!values_available({&state.input_folder, &state.unsorted_folder, &state.output_folder}))
    return fail("Not all values are available for setup");
  StateInitValues values;
  values.input_folder = state.input_folder.borrow(id);
  values.output_folder = state.output_folder.borrow(id);
  values.unsorted_folder = state.unsorted_folder.borrow(id);
  progress = TaskProgress(4);
  launch([values = std::move(values)](TaskProgress& progress) { return init_folders(values, progress); });
  return {};
}

Status InitTask::hand_back(State& state, StateInitValues&& values) {
  if (auto status = state.input_folder.populate(std::move(values.input_folder)); !status) return status;
  if (auto status = state.output_folder.populate(std::move(values.output_folder)); !status) return status;
  return state.unsorted_folder.populate(std::move(values.unsorted_folder));
}

// The project as the folders and the saved timeline hold it, whoever left them so.
TaskList InitTask::chain_tasks() const { return make_chain<UpdateInputFileListTask, LoadTimelineTask>(); }

}  // namespace orvane
