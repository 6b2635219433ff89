#pragma once
// orvane-cli sort: sorts the processed files into the output folder, or with --dry-run prints
// where each would go.

#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "engine/sort/sort_files.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "sort" and its options on `app`.
CLI::App* add_sort_command(CLI::App& app, Options& options);

// Sorts the unsorted folder's files with `options`' folder levels; the JSON summary.
Result<std::string> run_sort(State& state, const SaveLocationOptions& options);

// The sort's plan, printed: every file and where it would go. Touches no file, no saved value and
// not the saved timeline: the plan is made on a timeline read from its file and then dropped.
Result<std::string> run_sort_dry_run(const Options& options);

}  // namespace orvane
