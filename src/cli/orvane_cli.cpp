// orvane-cli: the application's tasks without a window, for machines without a screen and for
// scripts. It drives the same state, task runner and tasks as the window, answers the tasks'
// questions from its options, and carries the timeline between runs in the saved timeline file.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "cli/slate_server.hpp"
#include "core/main_queue.hpp"
#include "core/project_journal.hpp"
#include "data/clock_report.hpp"
#include "data/lin_algebra.hpp"
#include "data/sort_history.hpp"
#include "tasks/run_history.hpp"
#include "data/timeline_reader.hpp"
#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_scan.hpp"
#include "io/json_writer.hpp"
#include "io/ascmhl.hpp"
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
  std::vector<std::string> import_paths, backups;
  std::string hash = "xxh64";
  std::string verify_folder;
  std::string report_html, report_csv;
  bool remove_originals = false;
  bool json = false;
  bool dry_run = false;
  std::int64_t undo_run = 0;  // 0: the newest sort that can be undone
  SaveLocationOptions sort;
  std::string slate_listen = "127.0.0.1:8470";
  std::optional<std::uint16_t> slate_device;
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

// The saved timeline carries what earlier runs learnt; a first run has none.
Result<Timeline> read_saved_timeline() {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  std::ifstream in(dirs->data_dir / "timeline.json", std::ios::binary);
  if (!in) return Timeline();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return read_timeline_json(text);
}

// The working folders: the defaults of the data directory, or the ones the options name.
Status prepare_state(State& state, const Options& options) {
  if (auto status = set_folder(state.input_folder, options.input); !status) return status;
  if (auto status = set_folder(state.unsorted_folder, options.unsorted); !status) return status;
  if (auto status = set_folder(state.output_folder, options.output); !status) return status;
  if (auto error = run_task(state, std::make_unique<InitTask>())) return fail(*error);
  auto timeline = read_saved_timeline();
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
  if (auto error = run_task(state, std::make_unique<ProcessInputFilesTask>())) return fail(*error);
  // The input folder is listed again after processing: what is still there was not moved (companion
  // files move without entries of their own).
  const std::size_t moved = files - std::min(files, state.new_files.peek().size());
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

// A folder the options name, or the data directory's default; nothing is created.
Result<Path> folder_or_default(const std::string& folder, const char* default_name) {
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

// The sort's plan, printed: every file and where it would go. Touches no file, no saved value and
// not the saved timeline: the plan is made on a timeline read from its file and then dropped.
Result<std::string> sort_dry_run(const Options& options) {
  auto unsorted = folder_or_default(options.unsorted, "UNSORTED");
  if (!unsorted) return fail(unsorted.error());
  auto output = folder_or_default(options.output, "PROCESSED");
  if (!output) return fail(output.error());
  auto timeline = read_saved_timeline();
  if (!timeline) return fail(timeline.error());
  std::vector<Path> listed;
  if (std::filesystem::is_directory(*unsorted)) {
    auto found = recurse_files(*unsorted, [](const Path&) {});
    if (!found) return fail(found.error());
    listed = std::move(*found);
  }
  const SharedCommandPool pool = SharedCommandPool().for_owner(1);
  keep_replies_in_project_database(pool);  // the processing's replies: the plan reads no file again
  auto plan = plan_sort(*timeline, *output, options.sort, pool, listed);
  if (!plan) return fail(plan.error());
  if (!options.json) {
    for (const PlannedMove& move : plan->moves)
      std::printf("%s -> %s\n", move.source.c_str(), move.destination.c_str());
    return std::string();
  }
  JsonWriter writer(0);
  writer.begin_object().key("command").value("sort").key("dry_run").value(true).key("moves").begin_array();
  for (const PlannedMove& move : plan->moves) {
    writer.begin_object().key("source").value(move.source.native());
    writer.key("destination").value(move.destination.native());
    if (move.companion_of) writer.key("companion_of").value(plan->moves[*move.companion_of].source.native());
    writer.end_object();
  }
  writer.end_array().end_object();
  return writer.text();
}

Result<std::string> history(bool json) {
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error().context("history is unavailable"));
  auto runs = journal->runs();
  if (!runs) return fail(runs.error());
  JsonWriter writer(0);
  writer.begin_array();
  for (const store::RunRecord& run : *runs) {
    const std::string state = run_state(run);
    if (!json) {
      std::printf("%lld %s %s files:%lld moved:%lld undone:%lld %s\n", static_cast<long long>(run.id), run.kind.c_str(),
                  state.c_str(), static_cast<long long>(run.files), static_cast<long long>(run.done),
                  static_cast<long long>(run.undone), lossy_utf8(run.detail).c_str());
      continue;
    }
    writer.begin_object().key("run").value(static_cast<std::uint64_t>(run.id)).key("kind").value(run.kind);
    writer.key("state").value(state).key("started_ms").value(static_cast<std::uint64_t>(run.started_ms));
    writer.key("files").value(static_cast<std::uint64_t>(run.files)).key("moved").value(static_cast<std::uint64_t>(run.done));
    writer.key("undone").value(static_cast<std::uint64_t>(run.undone)).key("detail").value(run.detail).end_object();
  }
  writer.end_array();
  return json ? writer.text() : std::string();
}

Result<std::string> undo(State& state, std::int64_t named) {
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error().context("undo is unavailable"));
  auto run = run_to_undo(*journal, named);
  if (!run) return fail(run.error());
  Timeline timeline = state.timeline.borrow(0);
  auto outcome = undo_run(*journal, *run, timeline);
  if (!outcome) {
    (void)state.timeline.populate(std::move(timeline));
    return fail(outcome.error());
  }
  if (auto saved = state.timeline.populate(std::move(timeline)); !saved) return fail(saved.error());
  for (const std::string& left : outcome->left) std::fprintf(stderr, "left in place: %s\n", left.c_str());
  std::fprintf(stderr, "%s\n", undo_summary(*run, *outcome).c_str());
  return fmt::format(
      R"({{"command":"undo","run":{},"moved_back":{},"copies_removed":{},"backups_kept":{},"left":{},"folders_removed":{}}})",
      *run, outcome->moved_back, outcome->copies_removed, outcome->backups_kept, outcome->left.size(),
      outcome->folders_removed);
}

// The backup folders the options name, each an existing folder.
Status set_backup_folders(State& state, const std::vector<std::string>& backups) {
  PathList folders;
  for (const std::string& backup : backups) {
    std::error_code error;
    const Path absolute = std::filesystem::absolute(backup, error);
    if (error || !std::filesystem::is_directory(absolute)) return fail(fmt::format("{} is not an existing folder", backup));
    folders.push_back(absolute);
  }
  (void)state.backup_folders.borrow(0);
  return state.backup_folders.populate(std::move(folders));
}

Result<std::string> import(State& state, const Options& options, ScriptedDialogs& dialogs) {
  if (auto set = set_backup_folders(state, options.backups); !set) return fail(set.error());
  const HashKind hash = hash_kind_named(options.hash).value_or(HashKind::Xxh64);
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
    if (auto error = run_task(state, std::make_unique<ImportMediaTask>(files_mode, hash))) return fail(*error);
  }
  return fmt::format(R"({{"command":"import","files":{},"folders":{},"backups":{},"input_files":{}}})", files.size(),
                     folders.size(), options.backups.size(), state.new_files.peek().size());
}

// Checks a backup folder, or a folder copied into one, against the ASC MHL histories in it: the
// summary, and whether everything matched.
Result<std::pair<std::string, bool>> verify(const std::string& folder, bool json) {
  auto check = check_histories_below(folder);
  if (!check) return fail(check.error());
  nlohmann::ordered_json report = {{"command", "verify"}, {"folder", folder}};
  std::string text;
  for (auto [kind, paths] : {std::pair{"missing", &check->missing}, std::pair{"changed", &check->changed},
                             std::pair{"new", &check->added}, std::pair{"matched", &check->matched}}) {
    report[kind] = *paths;
    if (std::string_view(kind) != "matched")
      for (const std::string& path : *paths) text += fmt::format("{}: {}\n", kind, path);
  }
  const bool all_match = check->all_match();
  report["ok"] = all_match;
  if (json) return std::pair{report.dump(), all_match};
  text += fmt::format("{} files match; {}\n", check->matched.size(), all_match ? "all match" : "NOT all match");
  return std::pair{text, all_match};
}

nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The clock table, then one line per flagged link.
void print_clocks(const ClockReport& report) {
  if (!report.failure.empty()) std::printf("The clocks could not be solved: %s\n", report.failure.c_str());
  if (report.reference_label)
    std::printf("Reference clock: %s; linked readings span %.1f s\n", report.reference_label->c_str(),
                report.shoot_length_s);
  std::printf("%-24s %-16s %5s %14s %11s %9s %10s %22s  %s\n", "Device", "Renamed", "Links", "Offset (s)",
              "Drift (ppm)", "RMS (ms)", "Worst (ms)", "Video offset (s)", "Solved");
  for (const DeviceClock& device : report.devices)
    std::printf("%-24s %-16s %5zu %14s %11s %9s %10s %22s  %s\n", device.label.c_str(),
                device.renamed_to.value_or("").c_str(), device.links, figure_text(device.offset_s, 3, "-").c_str(),
                figure_text(device.drift_ppm, 1, "-").c_str(), figure_text(device.residual_rms_ms, 1, "-").c_str(),
                figure_text(device.residual_worst_ms, 1, "-").c_str(), video_offset_text(device, "-").c_str(),
                solved_text(device).c_str());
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
                       {"video_offset_s", optional_json(device.video_offset_s)},
                       {"video_offset_measured", device.video_offset_measured},
                       {"disagrees", device.disagrees},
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
  std::size_t output_folders = 0;
  for (const OutputTree& tree : gathered.outputs) output_folders += tree.counts.size();
  return fmt::format(R"({{"command":"report","devices":{},"output_folders":{},"left_behind":{},"not_counted":{}}})",
                     gathered.clocks.devices.size(), output_folders, gathered.left_behind.size(),
                     gathered.not_counted.size());
}

// Serves the slate page until interrupted (Ctrl+C or SIGTERM), after printing where it is.
int serve_slate(const Options& options) {
  auto where = parse_listen_address(options.slate_listen);
  if (!where) {
    std::fprintf(stderr, "orvane-cli: %s\n", where.error().detailed_text().c_str());
    return 2;
  }
  // Blocked before the server's threads start, which inherit it: the signal is taken here alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  auto server = SlateServer::start(*where, options.slate_device);
  if (!server) {
    std::fprintf(stderr, "orvane-cli: %s\n", server.error().detailed_text().c_str());
    return 1;
  }
  const std::vector<std::string> addresses = (*server)->addresses();
  std::printf("The slate is served at:\n");
  for (const std::string& address : addresses) std::printf("  %s\n", address.c_str());
  std::printf("\n%s\nScan the code to open %s. Ctrl+C stops the slate.\n", terminal_qr(addresses.front()).c_str(),
              addresses.front().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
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
  sort_command->add_flag("--dry-run", options.dry_run, "Print where every file would go; move nothing");
  sort_command->add_flag("--json", options.json, "Print a machine-readable summary on standard output");

  CLI::App* history_command = app.add_subcommand("history", "List the runs of the journal, newest first");
  history_command->add_flag("--json", options.json, "Print the runs as JSON");
  CLI::App* undo_command = app.add_subcommand("undo", "Undo a sort (its files back into the unsorted folder) or an import (its working copies removed)");
  undo_command->add_option("run", options.undo_run, "The run to undo (default: the newest sort or import not undone)");
  undo_command->add_flag("--json", options.json, "Print a machine-readable summary on standard output");

  CLI::App* import_command = app.add_subcommand("import", "Copy files or folders into the input folder");
  import_command->add_option("paths", options.import_paths, "Files or folders to import")->required();
  import_command->add_option("--input", options.input, "Input folder, made if missing (default: the data directory's INPUT)");
  import_command->add_flag("--remove-originals", options.remove_originals,
                           "Remove each original once every copy of it is verified and a second read matches");
  import_command->add_option("--backup", options.backups, "Also copy each picked folder into this folder (repeatable)")
      ->allow_extra_args(false);
  import_command->add_option("--hash", options.hash, "Checksum: xxh64 (default), xxh128, xxh3, md5 or sha1")
      ->check(CLI::IsMember({"xxh64", "xxh128", "xxh3", "md5", "sha1"}));

  CLI::App* verify_command = app.add_subcommand("verify", "Check a backup folder against its ASC MHL history");
  verify_command->add_option("folder", options.verify_folder, "A backup folder, or a folder copied into one")
      ->required();
  verify_command->add_flag("--json", options.json, "Print the result as JSON on standard output");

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
  CLI::App* slate_command = app.add_subcommand(
      "slate", "Serve the slate page: a browser on the set shows the live clock code and the settings codes");
  slate_command->add_option("--listen", options.slate_listen,
                            "ADDRESS:PORT to listen on (default: 127.0.0.1:8470; 0.0.0.0:8470 for phones on the set's network)");
  slate_command->add_option("--device", options.slate_device, "The device number the page starts with (1-65535)")
      ->check(CLI::Range(1, 65535));
  CLI11_PARSE(app, argc, argv);

  if (*slate_command) return serve_slate(options);

  if (*verify_command) {
    auto checked = verify(options.verify_folder, options.json);
    if (!checked) {
      std::fprintf(stderr, "orvane-cli: %s\n", checked.error().detailed_text().c_str());
      return 2;
    }
    std::printf("%s%s", checked->first.c_str(), options.json ? "\n" : "");
    return checked->second ? 0 : 1;
  }

  bind_main_thread();
  auto dialogs = std::make_shared<ScriptedDialogs>();
  set_dialog_backend(dialogs);
  set_crash_handler([](const std::string& report) { std::fprintf(stderr, "%s\n", report.c_str()); });

  State state;
  Result<std::string> summary = fail("nothing to do");
  if (*sort_command && options.dry_run)
    summary = sort_dry_run(options);
  else if (*history_command)
    summary = history(options.json);
  else if (auto prepared = prepare_state(state, options); !prepared)
    summary = fail(prepared.error());
  else if (*process_command)
    summary = process(state);
  else if (*sort_command)
    summary = sort(state, options.sort);
  else if (*undo_command)
    summary = undo(state, options.undo_run);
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
  if ((options.json || options.dry_run) && !summary->empty()) std::printf("%s\n", summary->c_str());
  return 0;
}
