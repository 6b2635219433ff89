/*
 * Gathers the hand-over report from the state and writes it as an HTML page, a CSV table or both,
 * as the options name them. The report is gathered once, so both files are made from the same
 * figures.
 */
#include "cli/report_command.hpp"

#include <cstddef>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "io/file_system.hpp"
#include "tasks/save_report_task.hpp"

namespace orvane {

CLI::App* add_report_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand(
      "report", "Write the hand-over report: runs, clocks with their plot, output folders, files left behind");
  command->add_option("--html", options.report_html, "Write the self-contained HTML page to this file");
  command->add_option("--csv", options.report_csv, "Write the CSV table to this file");
  command->add_option("--input", options.input, "Input folder, made if missing (default: INPUT)");
  command->add_option("--unsorted", options.unsorted, kUnsortedHelp);
  command->add_option("--output", options.output, kOutputHelp);
  // Lets "report --json" reach the flag that main registers on the app.
  command->fallthrough();
  return command;
}

Result<std::string> run_report(const State& state, const Options& options) {
  // Checked first, so that nothing is gathered when there is nowhere to write it.
  if (options.report_html.empty() && options.report_csv.empty()) return fail("name a file with --html or --csv");
  const HandoverReport gathered = gather_report(state);
  if (!options.report_html.empty())
    if (auto written = write_file_atomically(options.report_html, report_html(gathered)); !written)
      return fail(written.error());
  // An HTML page asked for is already written by now and stays if the CSV table fails.
  if (!options.report_csv.empty())
    if (auto written = write_file_atomically(options.report_csv, report_csv(gathered)); !written)
      return fail(written.error());
  // Summed over the trees: one with 3 counts and one with 2 give 5.
  std::size_t output_folders = 0;
  for (const OutputTree& tree : gathered.outputs) output_folders += tree.counts.size();
  return counts_json("report", {{"devices", gathered.clocks.devices.size()},
                                {"output_folders", output_folders},
                                {"left_behind", gathered.left_behind.size()},
                                {"not_counted", gathered.not_counted.size()}});
}

}  // namespace orvane
