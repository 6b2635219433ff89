#pragma once
// orvane-cli history and undo: the runs of the journal, and the undoing of one.

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "history" and its options on `app`.
CLI::App* add_history_command(CLI::App& app, Options& options);
// Registers "undo" and its options on `app`.
CLI::App* add_undo_command(CLI::App& app, Options& options);

// Prints the journal's runs, newest first; with `json`, returns them as JSON instead.
Result<std::string> list_history(bool json);

// Undoes run `named` (0: the newest sort or import not undone); the JSON summary.
Result<std::string> run_undo(State& state, std::int64_t named);

}  // namespace orvane
