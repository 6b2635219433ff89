#pragma once
// orvane-cli import: copies files or folders into the input folder, and into any backup folders.

#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "import" and its options on `app`.
CLI::App* add_import_command(CLI::App& app, Options& options);

// Imports the paths the options name, with the answers the options give; the JSON summary.
Result<std::string> run_import(State& state, const Options& options);

}  // namespace orvane
