/*
 * Finds the project directory and opens the journal kept in its data directory, with a plainer
 * message when another process has it locked.
 */
#include "runs/project_journal.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/project_dirs.hpp"

namespace orvane {

Result<store::Journal> open_project_journal() {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  auto journal = store::Journal::open(dirs->data_dir);
  if (!journal) {
    // The locked case is told apart only by SQLite's own words in the detailed text.
    const std::string why = journal.error().detailed_text();
    if (why.find("database is locked") != std::string::npos)
      return fail(journal.error().context("the data directory is in use by another Orvane"));
    return fail(journal.error());
  }
  return journal;
}

bool undo_running_in_project() {
  auto dirs = get_project_dir();
  return dirs && store::Journal::undo_running(dirs->data_dir);
}

std::optional<std::string> journal_unavailable_notice(const Error& why) {
  static std::atomic<bool> said{false};  // the one flag of the process: "told the user already"
  // Setting the flag and reading its old value are one step, so of several threads just one gets
  // the line.
  if (said.exchange(true)) return std::nullopt;
  return fmt::format("history and undo are unavailable: {}", why.message());
}

}  // namespace orvane
