/*
 * Adds the verify subcommand and runs it. One helper checks the folder and returns the finished
 * output with a verdict; run_verify prints that output and turns the verdict into the exit code,
 * so a mismatch stays distinct from a check that failed.
 */
#include "cli/verify_command.hpp"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/error.hpp"
#include "io/ascmhl.hpp"
#include "io/json_writer.hpp"

namespace orvane {
namespace {

// Checks a backup folder, or a folder copied into one, against the ASC MHL histories in it: the
// summary, and whether everything matched.
Result<std::pair<std::string, bool>> verify(const std::string& folder, bool json) {
  auto check = check_histories_below(folder);
  if (!check) return fail(check.error());
  JsonWriter report(0);
  report.begin_object().key("command").value("verify").key("folder").value(folder);
  std::string text;
  // One pass fills both the JSON report and the plain text, in this fixed order; the pairs hold
  // pointers, so the path lists are not copied.
  for (auto [kind, paths] : {std::pair{"missing", &check->missing}, std::pair{"changed", &check->changed},
                             std::pair{"new", &check->added}, std::pair{"matched", &check->matched}}) {
    report.key(kind).begin_array();
    for (const std::string& path : *paths) report.value(path);
    report.end_array();
    // Matched files appear in the text only as the count in its last line, while the JSON lists
    // their paths too.
    if (std::string_view(kind) != "matched")
      for (const std::string& path : *paths) text += fmt::format("{}: {}\n", kind, path);
  }
  const bool all_match = check->all_match();
  // The JSON object is closed only here; in text mode the report is dropped unfinished.
  if (json) return std::pair{report.key("ok").value(all_match).end_object().text(), all_match};
  text += fmt::format("{} files match; {}\n", check->matched.size(), all_match ? "all match" : "NOT all match");
  return std::pair{text, all_match};
}

}  // namespace

CLI::App* add_verify_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand("verify", "Check a backup folder against its ASC MHL history");
  command->add_option("folder", options.verify_folder, "A backup folder, or a folder copied into one")->required();
  command->add_flag("--json", options.json, "Print the result as JSON on standard output");
  return command;
}

int run_verify(const Options& options) {
  auto checked = verify(options.verify_folder, options.json);
  if (!checked) {
    // Errors go to standard error, so a reader of the JSON on standard output never meets them.
    std::fprintf(stderr, "orvane-cli: %s\n", checked.error().detailed_text().c_str());
    return 2;
  }
  // The text form already ends with a newline; the JSON gets its own here.
  std::printf("%s%s", checked->first.c_str(), options.json ? "\n" : "");
  return checked->second ? 0 : 1;
}

}  // namespace orvane
