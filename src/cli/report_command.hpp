#pragma once
// orvane-cli report: the hand-over report of the working folders and the saved timeline.

#include <string>

#include "base/error.hpp"
#include "cli/cli_options.hpp"
#include "tasks/state.hpp"

namespace orvane {

// Registers "report" and its options on `app`.
CLI::App* add_report_command(CLI::App& app, Options& options);

// Writes the hand-over report into the files the options name; the JSON summary.
Result<std::string> run_report(const State& state, const Options& options);

}  // namespace orvane
