#include "tasks/undo_run_task.hpp"

#include <fmt/format.h>

#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

std::string UndoRunTask::get_name() const { return fmt::format("undo run {}", run_); }

Status UndoRunTask::attempt_run(State& state) {
  if (!values_available({&state.timeline, &state.unsorted_files, &state.new_files, &state.input_folder,
                         &state.unsorted_folder, &state.output_folder, &state.backup_folders}))
    return fail(kValuesNotAvailable);
  UndoRunValues values{state.timeline.borrow(id), state.input_folder.borrow(id), state.unsorted_folder.borrow(id),
                       state.output_folder.borrow(id), state.backup_folders.borrow(id)};
  progress.set_total_count(2);
  announce_start();
  launch([run = run_, values = std::move(values)](TaskProgress& progress) mutable -> Result<UndoRunValues> {
    progress.set_status(fmt::format("undoing run {}", run));
    auto journal = open_project_journal();
    if (!journal) return fail(journal.error().context("undo is unavailable"));
    auto outcome = undo_run(*journal, run, values.timeline);
    if (!outcome) return fail(outcome.error());
    progress.advance(1);
    std::string summary = undo_summary(run, *outcome);
    for (const std::string& left : outcome->left) summary += "\nleft in place: " + left;
    progress.set_outcome(summary);
    return std::move(values);
  });
  return {};
}

Status UndoRunTask::hand_back(State& state, UndoRunValues&& values) {
  if (auto status = state.timeline.populate(std::move(values.timeline)); !status) return status;
  if (auto status = state.input_folder.populate(std::move(values.input_folder)); !status) return status;
  if (auto status = state.unsorted_folder.populate(std::move(values.unsorted_folder)); !status) return status;
  if (auto status = state.output_folder.populate(std::move(values.output_folder)); !status) return status;
  return state.backup_folders.populate(std::move(values.backup_folders));
}

TaskList UndoRunTask::chain_tasks() const { return make_chain<UpdateInputFileListTask, UpdateUnsortedFileListTask>(); }

}  // namespace orvane
