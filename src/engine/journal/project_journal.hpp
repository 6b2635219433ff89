#pragma once
// The journal of this user's data directory, as every run of the application opens it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "store/journal.hpp"

namespace orvane {

// Opens `orvane.db` in the data directory. Fails, saying why, when it cannot be opened or written.
Result<store::Journal> open_project_journal();

// Where the damaged project database went, and the new one, when an open of this process found it
// damaged: what the window's runs and the companion's end tell the user. Nothing otherwise.
std::optional<std::string> damaged_journal_notice();

// "2026-12-15 14:03": the local date and time of a run's start.
std::string run_time_text(std::int64_t ms_since_epoch);

// Whether an undo holds the journal of this user's data directory, even where it cannot be opened.
bool undo_running_in_project();

// A task's run in the journal. `Record` writes the run's files (RunLog or one made for a kind of
// run); it is made from the journal, the run and `args`, and has finish(outcome, detail). A run
// that an undo refuses, or whose journal cannot be opened or written, does no work at all: no
// undo could take back what it changed.
template <class Record>
class JournaledRun {
 public:
  template <class... Args>
  explicit JournaledRun(const store::RunStart& start, Args&&... args) {
    auto journal = open_project_journal();
    std::expected<std::int64_t, store::RunNotBegun> run =
        journal ? journal->begin_run(start.kind, start.folder) : std::unexpected(store::RunNotBegun{journal.error()});
    if (!run && (run.error().refused || undo_running_in_project())) {
      refused_ = Error(std::string(store::kUndoRunning));
      return;
    }
    if (!run) {
      refused_ =
          run.error().error.context("the journal of runs cannot be written, and no undo could take this run back");
      return;
    }
    journal_ = std::move(*journal);
    record_.emplace(*journal_, *run, std::forward<Args>(args)...);
  }

  // Why the work must not start: an undo holds the journal, or the journal cannot be written.
  // Nothing was recorded.
  const std::optional<Error>& refused() const { return refused_; }

  // Nothing when refused.
  Record* record() { return record_ ? &*record_ : nullptr; }

  // Ends the run "finished" with the outcome line, which then tells what the journal missed.
  void finished(TaskProgress& progress) {
    const std::string outcome = progress.outcome_text();
    auto recorded = record_ ? record_->finish(store::RunOutcome::finished, outcome) : Status{};
    if (!recorded)
      progress.set_outcome(outcome.empty() ? recorded.error().message()
                                           : fmt::format("{}; {}", outcome, recorded.error().message()));
  }

  // Ends the run "failed" with `error`, given back to return.
  std::unexpected<Error> failed(const Error& error) {
    if (record_) (void)record_->finish(store::RunOutcome::failed, error.detailed_text());
    return std::unexpected(error);
  }

 private:
  std::optional<store::Journal> journal_;
  std::optional<Record> record_;
  std::optional<Error> refused_;
};

}  // namespace orvane
