#pragma once
// orvane-cli clocks: how the device clocks of the saved timeline were solved.

#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "clocks" on `app`.
CLI::App* add_clocks_command(CLI::App& app);

// The clock report of the saved timeline: printed as a table, or as the summary with `json`.
Result<std::string> run_clocks(const State& state, bool json);

}  // namespace orvane
