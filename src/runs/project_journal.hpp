#pragma once
// The journal of this user's data directory, as every run of the application opens it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.hpp"
#include "core/task.hpp"
#include "store/journal.hpp"

namespace orvane {

// Opens `orvane.db` in the data directory. Fails, saying why history and undo are unavailable,
// when it cannot be opened or written; the work goes on without it.
Result<store::Journal> open_project_journal();

// Whether an undo holds the journal of this user's data directory, even where it cannot be opened.
bool undo_running_in_project();

// The line that tells the user why history and undo are unavailable: once per process, nothing
// after that (a status line repeated on every run would only hide the others).
std::optional<std::string> journal_unavailable_notice(const Error& why);

// A task's run in the journal when there is one; without it the work is the same, and the outcome
// line says once why there is no history. `Record` writes the run's files (RunLog or one
// made for a kind of run); it is made from the journal, the run and `args`, and has
// finish(outcome, detail). A run an undo refuses does no work at all.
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
      notice_ = journal_unavailable_notice(run.error().error);
      return;
    }
    journal_ = std::move(*journal);
    record_.emplace(*journal_, *run, std::forward<Args>(args)...);
  }

  // Why the work must not start: an undo holds the journal. Nothing was recorded.
  const std::optional<Error>& refused() const { return refused_; }

  // Nothing without a journal.
  Record* record() { return record_ ? &*record_ : nullptr; }

  // Ends the run "finished" with the outcome line, which then tells what the journal missed.
  void finished(TaskProgress& progress) {
    const std::string outcome = progress.outcome_text();
    auto recorded = record_ ? record_->finish("finished", outcome) : Status{};
    const std::optional<std::string> trouble = !recorded ? std::optional(recorded.error().message()) : notice_;
    if (trouble) progress.set_outcome(outcome.empty() ? *trouble : fmt::format("{}; {}", outcome, *trouble));
  }

  // Ends the run "failed" with `error`, given back to return.
  std::unexpected<Error> failed(const Error& error) {
    if (record_) (void)record_->finish("failed", error.detailed_text());
    return std::unexpected(error);
  }

 private:
  std::optional<store::Journal> journal_;
  std::optional<Record> record_;
  std::optional<std::string> notice_;
  std::optional<Error> refused_;
};

}  // namespace orvane
