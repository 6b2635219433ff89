/*
 * Registers the sort subcommand and carries it out in one of two ways. The real sort stores the
 * chosen folder levels in the shared State, runs a ProcessUnsortedFilesTask on it and returns a
 * JSON summary of counts. The dry run takes no State: it resolves the folders, reads the saved
 * timeline, lists the unsorted files and turns a plan into text or JSON. Errors from the steps of
 * both go back to the caller in the Result.
 */
#include "cli/sort_command.hpp"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "core/project_dirs.hpp"
#include "engine/clocks/clock_memory.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/clocks/timecode_sets.hpp"
#include "engine/timeline/data_entry.hpp"
#include "engine/timeline/timeline.hpp"
#include "io/file_scan.hpp"
#include "io/json_writer.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/saved_timeline.hpp"
#include "tools/command_pool.hpp"

namespace orvane {
namespace {

// Each comparison adds 1 or 0, so a timeline of five entries with three MediaCreated among them
// gives 3.
std::size_t count_media(const Timeline& timeline) {
  std::size_t count = 0;
  for (const auto& entry : timeline.entries) count += std::holds_alternative<MediaCreated>(entry.val);
  return count;
}

// A folder the options name, or the data directory's default; nothing is created.
Result<Path> folder_or_default(const std::string& folder, const char* default_name) {
  // An empty option means the default. A relative folder is resolved against the current
  // directory, and the error_code overload turns a failure into a returned error instead of an
  // exception.
  if (!folder.empty()) {
    std::error_code error;
    Path absolute = std::filesystem::absolute(folder, error);
    if (error) return fail(fmt::format("{}: {}", folder, error.message()));
    return absolute;
  }
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  return dirs->data_dir / default_name;
}

}  // namespace

CLI::App* add_sort_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand("sort", "Sort the processed files into the output folder");
  command->add_option("--unsorted", options.unsorted, kUnsortedHelp);
  command->add_option("--output", options.output, kOutputHelp);
  // The flags are negative and the fields positive: --no-date sets options.sort.date to false, and
  // a flag not given leaves its field as it was. Each callback keeps a pointer into `options`,
  // which must therefore outlive the parsing.
  for (auto [flag, field] :
       {std::pair{"--no-date", &options.sort.date}, std::pair{"--no-file-type", &options.sort.file_type},
        std::pair{"--no-scene", &options.sort.scene}, std::pair{"--no-take", &options.sort.take},
        std::pair{"--no-device", &options.sort.device}})
    command->add_flag_callback(flag, [field] { *field = false; }, "Leave out this folder level");
  command->add_flag("--dry-run", options.dry_run, "Print where every file would go; move nothing");
  command->add_flag("--json", options.json, kJsonHelp);
  return command;
}

Result<std::string> run_sort(State& state, const SaveLocationOptions& options) {
  *state.save_location_options.value_if_available() = options;
  // Counted before the task runs, so "files" is the media the timeline held at the start, not the
  // number of files moved.
  const std::size_t files = count_media(state.timeline.peek());
  if (auto error = run_task(state, std::make_unique<ProcessUnsortedFilesTask>())) return fail(*error);
  // This solve only supplies the "devices_solved" figure. Without a solution the figure is 0 and
  // the command still succeeds, since the task has already ended without error.
  const Timeline timeline = absorbed_for_solve(state.timeline.peek());
  auto solution = solve_clock_drift_multipliers(timeline.time_chains, timeline.chain_connections, timeline.sound_links);
  const std::size_t solved = solution ? solution->fits.size() : 0;
  return counts_json("sort",
                     {{"files", files}, {"unsorted_left", state.unsorted_files.peek().size()}, {"devices_solved", solved}});
}

Result<std::string> run_sort_dry_run(const Options& options) {
  auto unsorted = folder_or_default(options.unsorted, "UNSORTED");
  if (!unsorted) return fail(unsorted.error());
  auto output = folder_or_default(options.output, "PROCESSED");
  if (!output) return fail(output.error());
  auto saved = read_saved_timeline(OnDamagedTimeline::Fail);
  if (!saved) return fail(saved.error());
  std::vector<Path> listed;
  // A missing unsorted folder is no error: `listed` stays empty and the plan is made from the
  // saved timeline alone.
  if (std::filesystem::is_directory(*unsorted)) {
    auto found = recurse_files(*unsorted, [](const Path&) {});
    if (!found) return fail(found.error());
    listed = std::move(found->files);
  }
  const SharedCommandPool pool = SharedCommandPool().for_owner(1);
  keep_replies_in_project_database(pool);  // the processing's replies: the plan reads no file again
  const RatePriors priors = remembered_rate_priors(saved->timeline);
  auto plan = plan_sort(saved->timeline, *output, options.sort, pool, listed, priors);
  if (!plan) return fail(plan.error());
  // Text mode prints the moves itself and returns an empty string; only JSON mode hands its output
  // back.
  if (!options.json) {
    for (const FileStep& move : plan->moves)
      std::printf("%s -> %s\n", move.source.c_str(), move.destination.c_str());
    return std::string();
  }
  JsonWriter writer(0);
  writer.begin_object().key("command").value("sort").key("dry_run").value(true).key("moves").begin_array();
  for (const FileStep& move : plan->moves) {
    writer.begin_object().key("source").value(move.source.native());
    writer.key("destination").value(move.destination.native());
    // `follows` is an index into plan->moves, so the list must keep its order: a move with
    // `follows` 0 names the source of the first move. Other moves leave the key out.
    if (move.follows) writer.key("companion_of").value(plan->moves[*move.follows].source.native());
    writer.end_object();
  }
  writer.end_array().end_object();
  return writer.text();
}

}  // namespace orvane
