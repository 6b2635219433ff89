#include "cli/cli_options.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/main_queue.hpp"
#include "core/progress_meter.hpp"
#include "core/project_dirs.hpp"
#include "core/val_hold.hpp"
#include "engine/timeline/timeline_reader.hpp"
#include "io/file_system.hpp"
#include "io/json_writer.hpp"
#include "tasks/init_task.hpp"
#include "tasks/task_history.hpp"

namespace orvane {

using namespace std::chrono_literals;

namespace {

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

}  // namespace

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
    const auto running =
        std::ranges::find_if(state.tasks, [id](const auto& listed) { return listed->get_id() == id; });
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

Status prepare_state(State& state, const Options& options) {
  if (auto status = set_folder(state.input_folder, options.input); !status) return status;
  if (auto status = set_folder(state.unsorted_folder, options.unsorted); !status) return status;
  if (auto status = set_folder(state.output_folder, options.output); !status) return status;
  // The set-up also takes the saved timeline in.
  if (auto error = run_task(state, std::make_unique<InitTask>())) return fail(*error);
  return {};
}

std::string counts_json(std::string_view command,
                        std::initializer_list<std::pair<std::string_view, std::uint64_t>> counts) {
  JsonWriter writer(0);
  writer.begin_object().key("command").value(command);
  for (const auto& [name, count] : counts) writer.key(name).value(count);
  return writer.end_object().text();
}

}  // namespace orvane
