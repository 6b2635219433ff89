// orvane-cli: the application's tasks without a window, for machines without a screen and for
// scripts. It drives the same state, task runner and tasks as the window, answers the tasks'
// questions from its options, and carries the timeline between runs in the saved timeline file.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/main_queue.hpp"
#include "data/clock_report.hpp"
#include "data/lin_algebra.hpp"
#include "data/timeline_reader.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_writer.hpp"
#include "tasks/handover_report.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/init_task.hpp"
#include "tasks/process_input_files_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/state.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

struct Options {
  std::string input, unsorted, output;
  std::vector<std::string> import_paths;
  std::string report_html, report_csv;
  bool remove_originals = false;
  bool json = false;
  SaveLocationOptions sort;
};

// Shows a task's progress on standard error: one redrawn line on a terminal, plain lines otherwise.
class ProgressReport {
 public:
  ProgressReport() : terminal_(isatty(STDERR_FILENO) == 1) {}

  void show(const std::string& name, const TaskProgress& progress, const std::optional<RateEstimate>& rate) {
    const auto elapsed = progress.elapsed().value_or(Clock::duration::zero());
    // A task may count a step more than its total (a start step, a phase that shrinks the total).
    const std::uint64_t total = progress.total_count();
    std::string line = fmt::format("{}: {} [{}/{}] {:.1f}s", name, progress.status_text(),
                                   std::min(progress.position(), total), total,
                                   std::chrono::duration<double>(elapsed).count());
    if (rate) line += fmt::format(" {} {}", rate_text(*rate), time_left_text(*rate));
    if (line == last_) return;
    last_ = line;
    if (terminal_)
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
    else
      std::fprintf(stderr, "%s\n", line.c_str());
  }

  void finish() {
    if (terminal_ && !last_.empty()) std::fputc('\n', stderr);
    last_.clear();
  }

 private:
  bool terminal_;
  std::string last_;
};

// Prints the outcome of every task that ended since record `after`, oldest first, as the
// window's history lists them.
void print_outcomes(const TaskHistory& history, std::uint64_t after) {
  const auto& rows = history.newest_first();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    if (row->sequence > after) std::fprintf(stderr, "%s\n", outcome_line(*row).c_str());
}

// Runs `task` and everything it chains until the task list is empty, as the window's frame loop
// would; the task's error, if it ended with one.
std::optional<std::string> run_task(State& state, std::unique_ptr<Task> task) {
  const std::string name = task->get_name();
  const std::uint64_t id = task->get_id();
  const std::uint64_t history_before = state.history.last_sequence();
  state.tasks.push_back(std::move(task));
  update_tasks(state);
  const TaskProgress progress = state.tasks.front()->get_progress();  // a start may replace the record
  ProgressReport report;
  while (!state.tasks.empty()) {
    std::this_thread::sleep_for(20ms);
    drain_main_queue();
    restore_dropped_variables(state);
    update_tasks(state);
    const auto running = std::ranges::find_if(state.tasks, [id](const auto& listed) { return listed->get_id() == id; });
    report.show(name, progress, running != state.tasks.end() ? rate_of(state, **running) : std::nullopt);
  }
  restore_dropped_variables(state);
  report.finish();
  print_outcomes(state.history, history_before);
  if (auto error = progress.error_text()) return error;
  // A task that could not start counts as finished; its status says why.
  if (progress.status_text() != "finished") return progress.status_text();
  return std::nullopt;
}

// A folder named on the command line: made, with any missing parents, when it does not exist.
Status set_folder(ValueHolder<Path>& holder, const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  const Path absolute = std::filesystem::absolute(folder, error);
  if (error) return fail(fmt::format("{}: {}", folder, error.message()));
  const auto status = std::filesystem::status(absolute, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    return fail(fmt::format("{} exists but is not a folder", folder));
  if (!std::filesystem::exists(status) && !std::filesystem::create_directories(absolute, error) && error)
    return fail(Error(error.message()).context(fmt::format("could not create the folder {}", folder)));
  (void)holder.borrow(0);
  return holder.populate(absolute);
}

// The working folders: the defaults of the data directory, or the ones the options name.
Status prepare_state(State& state, const Options& options) {
  if (auto status = set_folder(state.input_folder, options.input); !status) return status;
  if (auto status = set_folder(state.unsorted_folder, options.unsorted); !status) return status;
  if (auto status = set_folder(state.output_folder, options.output); !status) return status;
  if (auto error = run_task(state, std::make_unique<InitTask>())) return fail(*error);
  // The saved timeline carries what earlier runs learnt; a first run has none.
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  std::ifstream in(dirs->data_dir / "timeline.json", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto timeline = read_timeline_json(text);
  if (!timeline) return fail(timeline.error());
  (void)state.timeline.borrow(0);
  return state.timeline.populate(std::move(*timeline));
}

std::size_t count_media(const Timeline& timeline) {
  std::size_t count = 0;
  for (const auto& entry : timeline.entries) count += std::holds_alternative<MediaCreated>(entry.val);
  return count;
}

Result<std::string> process(State& state) {
  if (auto error = run_task(state, std::make_unique<UpdateInputFileListTask>())) return fail(*error);
  const std::size_t files = state.new_files.peek().size();
  const std::size_t moved_before = count_media(state.timeline.peek());
  if (auto error = run_task(state, std::make_unique<ProcessInputFilesTask>())) return fail(*error);
  const std::size_t moved = count_media(state.timeline.peek()) - moved_before;
  return fmt::format(R"({{"command":"process","files":{},"moved":{},"skipped":{},"entries":{}}})", files, moved,
                     files - moved, state.timeline.peek().entries.size());
}

Result<std::string> sort(State& state, const SaveLocationOptions& options) {
  *state.save_location_options.value_if_available() = options;
  const std::size_t files = count_media(state.timeline.peek());
  if (auto error = run_task(state, std::make_unique<ProcessUnsortedFilesTask>())) return fail(*error);
  const Timeline& timeline = state.timeline.peek();
  auto solution = solve_clock_drift_multipliers(timeline.time_chains, timeline.chain_connections);
  std::size_t solved = 0;
  if (solution)
    for (const auto& [device, points] : solution->calibration) solved += !points.empty();
  return fmt::format(R"({{"command":"sort","files":{},"unsorted_left":{},"devices_solved":{}}})", files,
                     state.unsorted_files.peek().size(), solved);
}

Result<std::string> import(State& state, const Options& options, ScriptedDialogs& dialogs) {
  PathList folders, files;
  for (const std::string& path : options.import_paths) {
    std::error_code error;
    const Path absolute = std::filesystem::absolute(path, error);
    if (error || !std::filesystem::exists(absolute)) return fail(fmt::format("{} does not exist", path));
    (std::filesystem::is_directory(absolute) ? folders : files).push_back(absolute);
  }
  const DialogAnswer keep = options.remove_originals ? DialogAnswer::No : DialogAnswer::Yes;
  for (auto& [paths, files_mode] : {std::pair{&folders, false}, std::pair{&files, true}}) {
    if (paths->empty()) continue;
    dialogs.add_reply(PickedPaths(*paths));
    dialogs.add_reply(keep);
    if (auto error = run_task(state, std::make_unique<ImportMediaTask>(files_mode))) return fail(*error);
  }
  return fmt::format(R"({{"command":"import","files":{},"folders":{},"input_files":{}}})", files.size(),
                     folders.size(), state.new_files.peek().size());
}

std::string optional_number(const std::optional<double>& value, int decimals) {
  if (!value) return "-";
  const std::string text = fmt::format("{:.{}f}", *value, decimals);
  // A value that rounds to zero reads as zero, whatever its sign.
  return text.find_first_not_of("-0.") == std::string::npos ? text.substr(text.front() == '-') : text;
}

nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string solved_text(const DeviceClock& device) {
  std::string text = device.solved ? "yes" : "no";
  if (device.is_reference) text += " (reference)";
  if (!device.note.empty()) text += ": " + device.note;
  return text;
}

// The clock table, then one line per flagged link.
void print_clocks(const ClockReport& report) {
  if (!report.failure.empty()) std::printf("The clocks could not be solved: %s\n", report.failure.c_str());
  if (report.reference_label)
    std::printf("Reference clock: %s; linked readings span %.1f s\n", report.reference_label->c_str(),
                report.shoot_length_s);
  std::printf("%-24s %-16s %5s %14s %11s %9s %10s  %s\n", "Device", "Renamed", "Links", "Offset (s)", "Drift (ppm)",
              "RMS (ms)", "Worst (ms)", "Solved");
  for (const DeviceClock& device : report.devices)
    std::printf("%-24s %-16s %5zu %14s %11s %9s %10s  %s\n", device.label.c_str(),
                device.renamed_to.value_or("").c_str(), device.links, optional_number(device.offset_s, 3).c_str(),
                optional_number(device.drift_ppm, 1).c_str(), optional_number(device.residual_rms_ms, 1).c_str(),
                optional_number(device.residual_worst_ms, 1).c_str(), solved_text(device).c_str());
  for (const DeviceClock& device : report.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        std::printf("Flagged: a link of %s at %.1f s lies %.1f ms off the solution (a misread or stale code?)\n",
                    device.label.c_str(), point.shoot_time_s, point.residual_ms);
}

nlohmann::ordered_json clocks_json(const ClockReport& report) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceClock& device : report.devices) {
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const LinkPoint& point : device.points)
      links.push_back({{"shoot_time_s", point.shoot_time_s}, {"offset_s", point.offset_s},
                       {"residual_ms", point.residual_ms}, {"flagged", point.flagged}});
    devices.push_back({{"label", device.label},
                       {"renamed_to", device.renamed_to ? nlohmann::ordered_json(*device.renamed_to) : nullptr},
                       {"links", device.links},
                       {"reference", device.is_reference},
                       {"solved", device.solved},
                       {"note", device.note},
                       {"offset_s", optional_json(device.offset_s)},
                       {"drift_ppm", optional_json(device.drift_ppm)},
                       {"residual_rms_ms", optional_json(device.residual_rms_ms)},
                       {"residual_worst_ms", optional_json(device.residual_worst_ms)},
                       {"link_points", std::move(links)}});
  }
  return {{"command", "clocks"},
          {"failure", report.failure},
          {"reference", report.reference_label ? nlohmann::ordered_json(*report.reference_label) : nullptr},
          {"shoot_length_s", report.shoot_length_s},
          {"flagged_links", report.flagged_links},
          {"devices", std::move(devices)}};
}

// The hand-over report of the working folders and the saved timeline, into the files named.
Result<std::string> report(const State& state, const Options& options) {
  if (options.report_html.empty() && options.report_csv.empty()) return fail("name a file with --html or --csv");
  const HandoverReport gathered = gather_report(state);
  if (!options.report_html.empty())
    if (auto written = write_file_atomically(options.report_html, report_html(gathered)); !written)
      return fail(written.error());
  if (!options.report_csv.empty())
    if (auto written = write_file_atomically(options.report_csv, report_csv(gathered)); !written)
      return fail(written.error());
  return fmt::format(R"({{"command":"report","devices":{},"output_folders":{},"left_behind":{}}})",
                     gathered.clocks.devices.size(), gathered.output_counts.size(), gathered.left_behind.size());
}

// The clock report of the saved timeline: printed as a table, or as the summary with --json.
Result<std::string> clocks(const State& state, bool json) {
  const ClockReport report = clock_report(state.timeline.peek());
  if (json) return clocks_json(report).dump(2);
  print_clocks(report);
  return std::string();
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  Options options;
  CLI::App app{"Orvane File Sorter without a window: import, process and sort a shoot."};
  app.add_flag("--json", options.json, "Print a machine-readable summary on standard output");
  app.require_subcommand(1, 1);

  CLI::App* process_command = app.add_subcommand("process", "Scan the input folder and process the new files");
  process_command->add_option("--input", options.input, "Input folder, made if missing (default: the data directory's INPUT)");
  process_command->add_option("--unsorted", options.unsorted, "Unsorted folder, made if missing (default: UNSORTED)");

  CLI::App* sort_command = app.add_subcommand("sort", "Sort the processed files into the output folder");
  sort_command->add_option("--unsorted", options.unsorted, "Unsorted folder, made if missing (default: UNSORTED)");
  sort_command->add_option("--output", options.output, "Output folder, made if missing (default: PROCESSED)");
  for (auto [flag, field] : {std::pair{"--no-date", &options.sort.date}, std::pair{"--no-file-type", &options.sort.file_type},
                             std::pair{"--no-scene", &options.sort.scene}, std::pair{"--no-take", &options.sort.take},
                             std::pair{"--no-device", &options.sort.device}})
    sort_command->add_flag_callback(flag, [field] { *field = false; }, "Leave out this folder level");

  CLI::App* import_command = app.add_subcommand("import", "Copy files or folders into the input folder");
  import_command->add_option("paths", options.import_paths, "Files or folders to import")->required();
  import_command->add_option("--input", options.input, "Input folder, made if missing (default: the data directory's INPUT)");
  import_command->add_flag("--remove-originals", options.remove_originals,
                           "Remove each original once its copy is complete");
  CLI::App* clocks_command =
      app.add_subcommand("clocks", "Report how the device clocks of the saved timeline were solved");
  // "clocks --json" reads as naturally as "--json clocks".
  clocks_command->fallthrough();
  CLI::App* report_command = app.add_subcommand(
      "report", "Write the hand-over report: runs, clocks with their plot, output folders, files left behind");
  report_command->add_option("--html", options.report_html, "Write the self-contained HTML page to this file");
  report_command->add_option("--csv", options.report_csv, "Write the CSV table to this file");
  report_command->add_option("--input", options.input, "Input folder, made if missing (default: INPUT)");
  report_command->add_option("--unsorted", options.unsorted, "Unsorted folder, made if missing (default: UNSORTED)");
  report_command->add_option("--output", options.output, "Output folder, made if missing (default: PROCESSED)");
  report_command->fallthrough();
  CLI11_PARSE(app, argc, argv);

  bind_main_thread();
  auto dialogs = std::make_shared<ScriptedDialogs>();
  set_dialog_backend(dialogs);
  set_crash_handler([](const std::string& report) { std::fprintf(stderr, "%s\n", report.c_str()); });

  State state;
  Result<std::string> summary = fail("nothing to do");
  if (auto prepared = prepare_state(state, options); !prepared)
    summary = fail(prepared.error());
  else if (*process_command)
    summary = process(state);
  else if (*sort_command)
    summary = sort(state, options.sort);
  else if (*clocks_command)
    summary = clocks(state, options.json);
  else if (*report_command)
    summary = report(state, options);
  else
    summary = import(state, options, *dialogs);
  if (!summary) {
    std::fprintf(stderr, "orvane-cli: %s\n", summary.error().detailed_text().c_str());
    return 1;
  }
  if (options.json && !summary->empty()) std::printf("%s\n", summary->c_str());
  return 0;
}
