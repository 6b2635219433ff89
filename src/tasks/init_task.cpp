#include "tasks/init_task.hpp"

#include <fmt/format.h>

#include "io/file_scan.hpp"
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

// The folders are set up before any other task runs, so every temporary file of ours in them is
// older than this run: what a run that was killed left behind.
Result<StateInitValues> init_folders(StateInitValues values, std::filesystem::file_time_type run_start,
                                     TaskProgress& progress) {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  std::size_t leftovers = 0;
  for (auto [folder, name] : {std::pair{&values.input_folder, "INPUT"}, std::pair{&values.unsorted_folder, "UNSORTED"},
                              std::pair{&values.output_folder, "PROCESSED"}}) {
    if (auto ensured = ensure_folder(*folder, name, dirs->data_dir, progress); !ensured) return fail(ensured.error());
    leftovers += remove_stale_temporary_files(*folder, run_start);
  }
  if (leftovers > 0) progress.set_status(fmt::format("removed {} unfinished files of an earlier run", leftovers));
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
  launch([values = std::move(values), run_start = std::filesystem::file_time_type::clock::now()](TaskProgress& progress) {
    return init_folders(values, run_start, progress);
  });
  return {};
}

Status InitTask::hand_back(State& state, StateInitValues&& values) {
  if (auto status = state.input_folder.populate(std::move(values.input_folder)); !status) return status;
  if (auto status = state.output_folder.populate(std::move(values.output_folder)); !status) return status;
  return state.unsorted_folder.populate(std::move(values.unsorted_folder));
}

TaskList InitTask::chain_tasks() const { return make_chain<UpdateInputFileListTask>(); }

}  // namespace orvane
