/*
 * Undoes one journalled run on a worker while the timeline, folders and file lists are on loan
 * from the state. attempt_run borrows them and launches the work, hand_back returns them through
 * the same table, and chain_tasks names the listings that follow.
 */
#include "tasks/undo_run_task.hpp"

#include <fmt/format.h>

#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

std::string UndoRunTask::get_name() const { return fmt::format("undo run {}", run_); }

namespace {

// Checking, lending and handing back all use this table, so a field added to UndoRunValues without
// an entry here would reach the worker empty.
constexpr Borrows kUndoBorrows{Lend{&State::timeline, &UndoRunValues::timeline},
                               Lend{&State::new_files, &UndoRunValues::new_files},
                               Lend{&State::unsorted_files, &UndoRunValues::unsorted_files},
                               Lend{&State::input_folder, &UndoRunValues::input_folder},
                               Lend{&State::unsorted_folder, &UndoRunValues::unsorted_folder},
                               Lend{&State::output_folder, &UndoRunValues::output_folder},
                               Lend{&State::backup_folders, &UndoRunValues::backup_folders}};

}  // namespace

Status UndoRunTask::attempt_run(State& state) {
  if (!kUndoBorrows.available(state)) return fail(kValuesNotAvailable);
  UndoRunValues values = kUndoBorrows.lend(state, id);
  progress.set_total_count(2);
  announce_start();
  // The lambda owns the run number and the values, so its body reads neither the task nor the
  // state.
  launch([run = run_, values = std::move(values)](TaskProgress& progress) mutable -> Result<UndoRunValues> {
    progress.set_status(fmt::format("undoing run {}", run));
    auto journal = open_project_journal();
    if (!journal) return fail(journal.error().context("undo is unavailable"));
    auto outcome = undo_run(*journal, run, values.timeline);
    if (!outcome) return fail(outcome.error());
    progress.advance(1);
    std::string summary = undo_summary(run, *outcome);
    // Leftovers do not fail the undo; each adds a line to the summary.
    for (const std::string& left : outcome->left) summary += "\nleft in place: " + left;
    progress.set_outcome(summary);
    // Captures are not moved implicitly on return.
    return std::move(values);
  });
  return {};
}

Status UndoRunTask::hand_back(State& state, UndoRunValues&& values) {
  return kUndoBorrows.hand_back(state, std::move(values));
}

TaskList UndoRunTask::chain_tasks() const { return make_chain<UpdateInputFileListTask, UpdateUnsortedFileListTask>(); }

}  // namespace orvane
