#pragma once
// orvane-cli process: scans the input folder and processes the new files.

#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "process" and its options on `app`.
CLI::App* add_process_command(CLI::App& app, Options& options);

// Lists the input folder and processes what is new; the JSON summary.
Result<std::string> run_process(State& state, const Options& options);

}  // namespace orvane
