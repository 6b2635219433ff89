/*
 * Lists the runs of the project journal and undoes one of them. Both commands open the journal
 * themselves and add their own context when that fails. list_history reads the journal alone,
 * while run_undo also takes the timeline out of the state, lets undo_run work on it and puts it
 * back before returning.
 */
#include "cli/history_command.hpp"

#include <cstdio>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/sort/sort_record.hpp"
#include "engine/timeline/timeline.hpp"
#include "io/json_writer.hpp"
#include "store/journal.hpp"

namespace orvane {

CLI::App* add_history_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand("history", "List the runs of the journal, newest first");
  command->add_flag("--json", options.json, "Print the runs as JSON");
  return command;
}

CLI::App* add_undo_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand(
      "undo", "Undo a sort (its files back into the unsorted folder) or an import (its working copies removed)");
  command->add_option("run", options.undo_run, "The run to undo (default: the newest sort or import not undone)");
  command->add_flag("--json", options.json, kJsonHelp);
  return command;
}

// In text form the lines are printed as the loop goes and an empty string is returned; in JSON
// form nothing is printed here and the collected array is returned for main to print.
Result<std::string> list_history(bool json) {
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error().context("history is unavailable"));
  auto runs = journal->runs();
  if (!runs) return fail(runs.error());
  JsonWriter writer(0);
  writer.begin_array();
  for (const store::RunRecord& run : *runs) {
    const std::string_view kind = store::run_kind_name(run.kind);
    const std::string_view state = store::run_outcome_name(run_state(run));
    if (!json) {
      // The kind and state are string views, which need not end in a zero byte, so their length
      // goes in as the precision of %.*s, which must be an int. "moved" shows run.done, as in the
      // JSON.
      std::printf("%lld %.*s %.*s files:%lld moved:%lld undone:%lld %s\n", static_cast<long long>(run.id),
                  static_cast<int>(kind.size()), kind.data(), static_cast<int>(state.size()), state.data(),
                  static_cast<long long>(run.files),
                  static_cast<long long>(run.done), static_cast<long long>(run.undone),
                  lossy_utf8(run.detail).c_str());
      continue;
    }
    writer.begin_object().key("run").value(static_cast<std::uint64_t>(run.id)).key("kind").value(kind);
    writer.key("state").value(state).key("started_ms").value(static_cast<std::uint64_t>(run.started_ms));
    writer.key("files").value(static_cast<std::uint64_t>(run.files));
    writer.key("moved").value(static_cast<std::uint64_t>(run.done));
    writer.key("undone").value(static_cast<std::uint64_t>(run.undone)).key("detail").value(run.detail).end_object();
  }
  writer.end_array();
  return json ? writer.text() : std::string();
}

Result<std::string> run_undo(State& state, std::int64_t named) {
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error().context("undo is unavailable"));
  auto run = run_to_undo(*journal, named);
  if (!run) return fail(run.error());
  // From here on the timeline is out of the state, so each later return has to come after a
  // populate. The returns above need none.
  Timeline timeline = state.timeline.borrow(0);
  auto outcome = undo_run(*journal, *run, timeline);
  // The timeline goes back even when the undo failed, and the result of that is dropped so that
  // the undo's own error is the one reported.
  if (!outcome) {
    (void)state.timeline.populate(std::move(timeline));
    return fail(outcome.error());
  }
  if (auto saved = state.timeline.populate(std::move(timeline)); !saved) return fail(saved.error());
  // Files left in place do not make the undo fail: they are named on standard error, which keeps
  // standard output for the JSON, and counted under "left".
  for (const std::string& left : outcome->left) std::fprintf(stderr, "left in place: %s\n", left.c_str());
  std::fprintf(stderr, "%s\n", undo_summary(*run, *outcome).c_str());
  return counts_json("undo", {{"run", static_cast<std::uint64_t>(*run)},
                              {"moved_back", outcome->moved_back},
                              {"copies_removed", outcome->copies_removed},
                              {"backups_kept", outcome->backups_kept},
                              {"left", outcome->left.size()},
                              {"folders_removed", outcome->folders_removed}});
}

}  // namespace orvane
