/*
 * Runs two tasks on the state in turn, one that lists the input folder and one that processes the
 * listed files, and works out its counts by comparing the list before and after.
 */
#include "cli/process_command.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "tasks/process_input_files_task.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {

CLI::App* add_process_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand("process", "Scan the input folder and process the new files");
  command->add_option("--input", options.input, kInputHelp);
  command->add_option("--unsorted", options.unsorted, kUnsortedHelp);
  command->add_flag("--no-sound", options.no_sound, "Do not link devices by the sound their files share");
  return command;
}

Result<std::string> run_process(State& state, const Options& options) {
  if (auto error = run_task(state, std::make_unique<UpdateInputFileListTask>())) return fail(*error);
  // Taken between the two tasks, because the list is renewed by the second.
  const std::size_t files = state.new_files.peek().size();
  if (auto error = run_task(state, std::make_unique<ProcessInputFilesTask>(!options.no_sound))) return fail(*error);
  // The input folder is listed again after processing: what is still there was not moved (companion
  // files move without entries of their own).
  const std::size_t moved = files - std::min(files, state.new_files.peek().size());
  // With 12 files listed and 3 still there, 9 count as moved and 3 as skipped. Should the second
  // list be longer than the first, the min above gives 0 moved, where a plain subtraction would
  // wrap around.
  return counts_json("process",
                     {{"files", files}, {"moved", moved}, {"skipped", files - moved}, {"entries", state.timeline.peek().entries.size()}});
}

}  // namespace orvane
