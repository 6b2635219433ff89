/*
 * Checks on a second thread whether a card may be formatted, while the calling thread prints the
 * progress on standard error. The answer goes to standard output as text or JSON, and the exit
 * code follows the same safe() that the JSON carries.
 */
#include "cli/safe_to_format_command.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/import/safe_to_format.hpp"
#include "io/json_writer.hpp"

namespace orvane {
namespace {

std::string check_json(const FormatCheck& check) {
  JsonWriter writer(0);
  writer.begin_object().key("command").value("safe-to-format").key("card").value(check.card);
  writer.key("files").value(static_cast<std::uint64_t>(check.files));
  writer.key("copies").value(static_cast<std::uint64_t>(check.copies));
  writer.key("problems").begin_array();
  for (const FormatProblem& problem : check.problems) {
    writer.begin_object().key("kind").value(std::string(problem_name(problem.kind)));
    writer.key("what").value(problem.what).key("where").value(problem.where).end_object();
  }
  writer.end_array().key("safe").value(check.safe()).end_object();
  return writer.text();
}

}  // namespace

CLI::App* add_safe_to_format_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand(
      "safe-to-format", "Check that every file of a card stands, verified, everywhere its imports put it");
  command->add_option("card", options.format_card, "The card or folder that was imported")->required();
  command->add_flag("--json", options.json, "Print the result as JSON on standard output");
  return command;
}

int run_safe_to_format(const Options& options) {
  TaskProgress progress = TaskProgress::started_now(0);
  // launch::async is needed: a deferred check would never become ready in the loop below.
  // `progress` is shared by reference and declared first, so it outlives the check even if this
  // function is left early, as the future's destructor waits for the thread.
  auto checking = std::async(std::launch::async, [&] { return check_safe_to_format(options.format_card, progress); });
  // What the check is reading, once a second: thousands of files take a while.
  std::string shown;
  // The wait ends as soon as the check does, so one shorter than a second prints no progress.
  while (checking.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    if (const std::string status = progress.status_text(); status != shown)
      std::fprintf(stderr, "safe-to-format: %s\n", (shown = status).c_str());
  }
  const Result<FormatCheck> check = checking.get();
  if (!check) {
    std::fprintf(stderr, "orvane-cli: %s\n", check.error().detailed_text().c_str());
    return 2;
  }
  // The temporary strings live until printf returns, so the pointers from c_str() stay valid for
  // the call.
  std::printf("%s", options.json ? (check_json(*check) + "\n").c_str() : check->text().c_str());
  return check->safe() ? 0 : 1;
}

}  // namespace orvane
