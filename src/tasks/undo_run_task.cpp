#include "tasks/undo_run_task.hpp"

#include <fmt/format.h>

#include "core/project_journal.hpp"
#include "tasks/run_history.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

std::string UndoRunTask::get_name() const { return fmt::format("undo run {}", run_); }

Status UndoRunTask::attempt_run(State& state) {
  if (!values_available({&state.timeline, &state.unsorted_files, &state.new_files})) return fail(kValuesNotAvailable);
  Timeline timeline = state.timeline.borrow(id);
  progress.set_total_count(2);
  announce_start();
  launch([run = run_, timeline = std::move(timeline)](TaskProgress& progress) mutable -> Result<Timeline> {
    progress.set_status(fmt::format("undoing run {}", run));
    auto journal = open_project_journal();
    if (!journal) return fail(journal.error().context("undo is unavailable"));
    auto outcome = undo_run(*journal, run, timeline);
    if (!outcome) return fail(outcome.error());
    progress.advance(1);
    std::string summary = undo_summary(run, *outcome);
    for (const std::string& left : outcome->left) summary += "\nleft in place: " + left;
    progress.set_outcome(summary);
    return std::move(timeline);
  });
  return {};
}

TaskList UndoRunTask::chain_tasks() const { return make_chain<UpdateInputFileListTask, UpdateUnsortedFileListTask>(); }

}  // namespace orvane
