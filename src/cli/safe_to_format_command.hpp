#pragma once
// orvane-cli safe-to-format: whether a card may be formatted, from what the journal knows of it.

#include "cli/cli_options.hpp"

namespace orvane {

// Registers "safe-to-format" and its options on `app`.
CLI::App* add_safe_to_format_command(CLI::App& app, Options& options);

// Checks the card the options name, printing the progress on standard error and the answer on
// standard output; the exit code: 0 when it is safe to format, 1 when not, 2 when the card could
// not be checked.
int run_safe_to_format(const Options& options);

}  // namespace orvane
