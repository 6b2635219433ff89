// orvane-cli: the application's tasks without a window, for machines without a screen and for
// scripts. It drives the same state, task runner and tasks as the window, answers the tasks'
// questions from its options, and carries the timeline between runs in the saved timeline file.
// Each subcommand lives in its own file; this one parses the command line and dispatches.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "base/crash_report.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "cli/cli_options.hpp"
#include "cli/clocks_command.hpp"
#include "cli/history_command.hpp"
#include "cli/import_command.hpp"
#include "cli/process_command.hpp"
#include "cli/report_command.hpp"
#include "cli/slate_command.hpp"
#include "cli/sort_command.hpp"
#include "cli/safe_to_format_command.hpp"
#include "cli/verify_command.hpp"
#include "core/main_queue.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/json_writer.hpp"
#include "tasks/state.hpp"

namespace {

// A failure as JSON: its first line, and each further line (a file not copied, a folder not
// read), for a script that reads the summary rather than the message. A task's failure reaches
// here as one text, its causes on the lines after "Caused by:".
std::string failure_json(const orvane::Error& error) {
  const std::string text = error.detailed_text();
  const auto lines = orvane::split_text(text, '\n');
  orvane::JsonWriter writer(0);
  writer.begin_object().key("error").value(lines.front()).key("problems").begin_array();
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (const auto line = orvane::trim_ascii_white_space(lines[i]); !line.empty() && line != "Caused by:")
      writer.value(line);
  writer.end_array().end_object();
  return writer.text();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  Options options;
  CLI::App app{"Orvane File Sorter without a window: import, process and sort a shoot."};
  app.add_flag("--json", options.json, kJsonHelp);
  app.require_subcommand(1, 1);
  CLI::App* process_command = add_process_command(app, options);
  CLI::App* sort_command = add_sort_command(app, options);
  CLI::App* history_command = add_history_command(app, options);
  CLI::App* undo_command = add_undo_command(app, options);
  add_import_command(app, options);  // the dispatch's last case: the one left when no other was named
  CLI::App* verify_command = add_verify_command(app, options);
  CLI::App* safe_to_format_command = add_safe_to_format_command(app, options);
  CLI::App* clocks_command = add_clocks_command(app);
  CLI::App* report_command = add_report_command(app, options);
  CLI::App* slate_command = add_slate_command(app, options);
  CLI11_PARSE(app, argc, argv);

  if (*slate_command) return serve_slate(options);
  if (*verify_command) return run_verify(options);
  if (*safe_to_format_command) return run_safe_to_format(options);

  bind_main_thread();
  set_crash_handler([](const std::string& report) { std::fprintf(stderr, "%s\n", report.c_str()); });

  State state;
  Result<std::string> summary = fail("nothing to do");
  if (*sort_command && options.dry_run)
    summary = run_sort_dry_run(options);
  else if (*history_command)
    summary = list_history(options.json);
  else if (auto prepared = prepare_state(state, options); !prepared)
    summary = fail(prepared.error());
  else if (*process_command)
    summary = run_process(state, options);
  else if (*sort_command)
    summary = run_sort(state, options.sort);
  else if (*undo_command)
    summary = run_undo(state, options.undo_run);
  else if (*clocks_command)
    summary = run_clocks(state, options.json);
  else if (*report_command)
    summary = run_report(state, options);
  else
    summary = run_import(state, options);
  if (const auto damaged = damaged_journal_notice()) std::fprintf(stderr, "orvane-cli: %s\n", damaged->c_str());
  if (!summary) {
    std::fprintf(stderr, "orvane-cli: %s\n", summary.error().detailed_text().c_str());
    if (options.json) std::printf("%s\n", failure_json(summary.error()).c_str());
    return 1;
  }
  if ((options.json || options.dry_run) && !summary->empty()) std::printf("%s\n", summary->c_str());
  return 0;
}
