#pragma once
// orvane-cli verify: checks a backup folder against the ASC MHL histories in it.

#include "cli/cli_options.hpp"

namespace orvane {

// Registers "verify" and its options on `app`.
CLI::App* add_verify_command(CLI::App& app, Options& options);

// Checks the folder the options name and prints the result; the exit code: 0 when everything
// matched, 1 when not, 2 when the folder could not be checked.
int run_verify(const Options& options);

}  // namespace orvane
