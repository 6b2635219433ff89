/*
 * Runs the caller's step over a run's rows from last to first, then removes the emptied folders
 * and records the outcome. A journal error ends the undo at once, without the steps after it.
 */
#include "engine/journal/undo_rows.hpp"

#include "io/file_system.hpp"

namespace orvane {

Result<UndoOutcome> undo_rows(store::Journal& journal, std::int64_t run, const UndoRowStep& step) {
  auto files = journal.files(run);
  if (!files) return fail(files.error());
  UndoOutcome outcome;
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    RowUndone undone = step(*it, outcome);
    if (undone.what == RowUndone::What::left) outcome.left.push_back(std::move(undone.why_left));
    if (undone.what != RowUndone::What::taken_back) continue;
    if (auto marked = journal.mark_undone(run, it->seq); !marked) return fail(marked.error());
  }
  auto folders = journal.folders(run);
  if (!folders) return fail(folders.error());
  // Comes after the rows, since a folder empties only once its files have been taken back.
  outcome.folders_removed = remove_empty_folders({folders->begin(), folders->end()});
  if (auto recorded = journal.set_outcome(run, outcome.left.empty() ? store::RunOutcome::undone : store::RunOutcome::partly_undone); !recorded)
    return fail(recorded.error());
  return outcome;
}

}  // namespace orvane
