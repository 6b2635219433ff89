/*
 * Opens the journal in the user's data directory and turns a locked database into a message the
 * user can act on. A damage notice met on opening is kept for the whole process behind a mutex, so
 * it outlives the journal that reported it and any thread can ask for it.
 */
#include "engine/journal/project_journal.hpp"

#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/project_dirs.hpp"

namespace orvane {

namespace {

// The one notice of the process; whichever thread's open found the damage writes it.
struct DamagedNotice {
  std::mutex mutex;
  std::optional<std::string> text;
};

DamagedNotice& damaged_notice() {
  static DamagedNotice notice;
  return notice;
}

}  // namespace

// Returns a copy taken under the lock; reading does not clear the notice.
std::optional<std::string> damaged_journal_notice() {
  DamagedNotice& notice = damaged_notice();
  const std::scoped_lock lock(notice.mutex);
  return notice.text;
}

Result<store::Journal> open_project_journal() {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  auto journal = store::Journal::open(dirs->data_dir);
  // Set only when there is damage, so a later clean open leaves the earlier notice standing.
  if (journal && journal->damaged_notice()) {
    DamagedNotice& notice = damaged_notice();
    const std::scoped_lock lock(notice.mutex);
    notice.text = journal->damaged_notice();
  }
  if (!journal) {
    const std::string why = journal.error().detailed_text();
    // The lock is recognised by the error's wording alone.
    if (why.find("database is locked") != std::string::npos)
      return fail(journal.error().context("the data directory is in use by another Orvane"));
    return fail(journal.error());
  }
  return journal;
}

bool undo_running_in_project() {
  auto dirs = get_project_dir();
  // Without a data directory the answer is no.
  return dirs && store::Journal::undo_running(dirs->data_dir);
}

std::string run_time_text(std::int64_t ms_since_epoch) {
  const std::time_t seconds = static_cast<std::time_t>(ms_since_epoch / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return "-";
  // `tm_year` counts from 1900 and `tm_mon` from 0: 126 and 11 give 2026-12.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

}  // namespace orvane
