#pragma once
// orvane-cli slate: serves the slate page to the browsers on the set.

#include "cli/cli_options.hpp"

namespace orvane {

// Registers "slate" and its options on `app`.
CLI::App* add_slate_command(CLI::App& app, Options& options);

// Serves the slate page until interrupted (Ctrl+C or SIGTERM), after printing where it is; the
// exit code.
int serve_slate(const Options& options);

}  // namespace orvane
