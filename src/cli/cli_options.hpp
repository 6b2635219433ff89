#pragma once
// What the subcommands of orvane-cli share: the options the command line fills in, the help of
// the options several subcommands take, and the running of tasks on the application's state.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "tasks/task.hpp"

namespace CLI {
class App;
}

namespace orvane {

struct Options {
  std::string input, unsorted, output;
  std::vector<std::string> import_paths, backups;
  std::string hash = "xxh64";
  std::string verify_folder;
  std::string format_card;
  std::string report_html, report_csv;
  bool remove_originals = false;
  bool json = false;
  bool dry_run = false;
  bool no_sound = false;  // process: no sound links
  std::int64_t undo_run = 0;  // 0: the newest sort that can be undone
  SaveLocationOptions sort;
  std::string slate_listen = "127.0.0.1:8470";
  std::optional<std::uint16_t> slate_device;
};

// A subcommand's one-line JSON answer: {"command": `command`, then each count by its name}.
std::string counts_json(std::string_view command,
                        std::initializer_list<std::pair<std::string_view, std::uint64_t>> counts);

// The help of the options several subcommands take, worded alike wherever they appear.
inline constexpr const char* kJsonHelp = "Print a machine-readable summary on standard output";
inline constexpr const char* kInputHelp = "Input folder, made if missing (default: the data directory's INPUT)";
inline constexpr const char* kUnsortedHelp = "Unsorted folder, made if missing (default: UNSORTED)";
inline constexpr const char* kOutputHelp = "Output folder, made if missing (default: PROCESSED)";

// Runs `task` and everything it chains until the task list is empty, as the window's frame loop
// would; the task's error, if it ended with one.
std::optional<std::string> run_task(State& state, std::unique_ptr<Task> task);

// The working folders: the defaults of the data directory, or the ones the options name.
Status prepare_state(State& state, const Options& options);

}  // namespace orvane
