/*
 * Lists the journal's runs, describes them and undoes one. `can_undo` is the one rule for which
 * runs qualify: `run_to_undo` applies it to a fresh reading of the journal, `newest_undoable` to
 * the list that `refresh` cached. `undo_run` then chooses the way back by the run's kind, and
 * `undo_summary` words the result.
 */
#include "tasks/run_history.hpp"

#include <time.h>

#include <ctime>

#include <fmt/format.h>

#include "core/project_journal.hpp"
#include "tasks/import_history.hpp"

namespace orvane {

std::string run_state(const store::RunRecord& run) {
  return run.ended_ms || run.outcome != "running" ? run.outcome : std::string("interrupted");
}

// Division drops the milliseconds. `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 0
// print as 2024-01.
std::string run_time_text(std::int64_t ms_since_epoch) {
  const std::time_t seconds = static_cast<std::time_t>(ms_since_epoch / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return "-";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

bool can_undo(const store::RunRecord& run) {
  return (run.kind == "sort" || run.kind == "import") && run.outcome != "undone";
}

// Zero means that no run was named. A named id is returned without a check against `can_undo`;
// otherwise the first match in the journal's order wins.
Result<std::int64_t> run_to_undo(store::Journal& journal, std::int64_t named) {
  if (named != 0) return named;
  auto runs = journal.runs();
  if (!runs) return fail(runs.error());
  for (const store::RunRecord& run : *runs)
    if (can_undo(run)) return run.id;
  return fail("there is no sort or import to undo");
}

Result<UndoOutcome> undo_run(store::Journal& journal, std::int64_t run, Timeline& timeline) {
  auto record = journal.run(run);
  if (!record) return fail(record.error());
  if (record->kind == "import") return undo_import(journal, run);
  return undo_sort(journal, run, timeline);
}

std::string undo_summary(std::int64_t run, const UndoOutcome& outcome) {
  // Either count above zero selects the wording for copies: 0 removed and 2 kept still reads "0
  // copies removed, 2 backup copies kept".
  std::string summary = outcome.copies_removed > 0 || outcome.backups_kept > 0
                            ? fmt::format("undid run {}: {} copies removed, {} backup copies kept", run,
                                          outcome.copies_removed, outcome.backups_kept)
                            : fmt::format("undid run {}: {} files moved back", run, outcome.moved_back);
  if (outcome.folders_removed > 0) summary += fmt::format(", {} empty folders removed", outcome.folders_removed);
  if (!outcome.left.empty()) summary += fmt::format(", {} left where they are", outcome.left.size());
  return summary;
}

void JournalRuns::refresh(std::uint64_t version) {
  if (version_ == version) return;
  // Noted before the journal is read, so a failed reading is not repeated until the version
  // changes.
  version_ = version;
  runs_.clear();
  unavailable_.reset();
  auto journal = open_project_journal();
  auto runs = journal ? journal->runs() : Result<std::vector<store::RunRecord>>(fail(journal.error()));
  if (runs)
    runs_ = std::move(*runs);
  else
    unavailable_ = runs.error().message();
}

std::optional<std::int64_t> JournalRuns::newest_undoable() const {
  for (const store::RunRecord& run : runs_)
    if (can_undo(run)) return run.id;
  return std::nullopt;
}

}  // namespace orvane
