#include "engine/steps/file_steps.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The names are on the disk before the run is taken for done: else a power cut could bring a
// moved file back where it was, to be moved twice, or lose a copy's name.
std::optional<std::string> flush(const std::set<fs::path>& folders) {
  for (const fs::path& folder : folders)
    if (auto synced = sync_folder(folder); !synced)
      return fmt::format("{} ({})", synced.error().message(), fmt::join(synced.error().causes(), ", "));
  return std::nullopt;
}

// One run of the loop: what every step shares, and what the steps found.
class StepRun {
 public:
  StepRun(const std::vector<FileStep>& steps, StepJournal* journal, const StepFolders& folders,
          TaskProgress& progress, StepAction& action)
      : steps_(steps), journal_(journal), folders_(folders), progress_(progress), action_(action) {
    applied_.outcomes.assign(steps.size(), StepOutcome::not_tried);
    applied_.places.resize(steps.size());
  }

  void make(std::size_t index) {
    if (stopping_.load()) return;
    const FileStep& step = steps_[index];
    progress_.advance(1);
    if (step.follows && applied_.outcomes[*step.follows] != StepOutcome::made) {
      applied_.outcomes[index] = StepOutcome::left_behind;
      return;
    }
    // Without its row, no undo could take the step back: this and every later step stay undone.
    if (auto held = journal_ ? journal_->making(index) : Status{}; !held) return stop(index, held.error());
    if (folders_.make_missing)
      for (const fs::path& place : step.places())
        if (auto made = make_folders(place); !made) return stop(index, made.error());
    auto made = action_.make(index, step, progress_);
    const std::lock_guard lock(mutex_);
    if (!made) {
      applied_.outcomes[index] = StepOutcome::failed;
      applied_.failures.push_back({index, made.error()});
      return;
    }
    applied_.outcomes[index] = StepOutcome::made;
    if (!made->empty()) applied_.places[index] = made->front();
    if (journal_) journal_->made(index, *made);
    if (action_.takes_the_source()) touched_.insert(step.source.parent_path());
    for (const fs::path& place : *made) flush_later(place);
  }

  AppliedSteps finish() && {
    std::ranges::sort(applied_.failures, {}, &StepFailure::index);
    applied_.not_flushed = flush(touched_);
    return std::move(applied_);
  }

 private:
  const fs::path* top_of(const fs::path& place) const {
    const auto top = std::ranges::find_if(folders_.tops, [&](const fs::path& t) { return lies_below(place, t); });
    return top == folders_.tops.end() ? nullptr : &*top;
  }

  // Makes the folders `place` needs below the top it lies in, the journal holding them first.
  Status make_folders(const fs::path& place) {
    const fs::path* top = top_of(place);
    if (!top) return {};
    const fs::path folder = place.parent_path();
    if (auto held = journal_ ? journal_->creating_folders(missing_folders(folder, *top)) : Status{}; !held) return held;
    if (!create_folders(folder)) return fail(fmt::format("failed to create folder {:?}", folder.native()));
    return {};
  }

  // A new name is on the disk once its folder is flushed, and a new folder's once its parent is:
  // each folder from the place's up to its top.
  void flush_later(const fs::path& place) {
    const fs::path* top = top_of(place);
    fs::path folder = place.parent_path();
    touched_.insert(folder);
    while (top && lies_below(folder, *top)) {
      folder = folder.parent_path();
      touched_.insert(folder);
    }
  }

  // The run stops at the earliest step that could not be held: later steps are not tried.
  void stop(std::size_t index, Error error) {
    stopping_.store(true);
    const std::lock_guard lock(mutex_);
    if (!applied_.stopped || index < applied_.stopped->index) applied_.stopped = StepFailure{index, std::move(error)};
  }

  const std::vector<FileStep>& steps_;
  StepJournal* journal_;
  const StepFolders& folders_;
  TaskProgress& progress_;
  StepAction& action_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  AppliedSteps applied_;
  std::set<fs::path> touched_;  // folders that files left or entered, and those above them up to their top
};

}  // namespace

std::vector<fs::path> FileStep::places() const {
  std::vector<fs::path> all;
  if (!destination.empty()) all.push_back(destination);
  all.insert(all.end(), also.begin(), also.end());
  return all;
}

std::size_t AppliedSteps::made_count() const {
  return static_cast<std::size_t>(std::ranges::count(outcomes, StepOutcome::made));
}

Result<std::vector<fs::path>> MoveSteps::make(std::size_t, const FileStep& step, TaskProgress& progress) {
  progress.set_status("moving file " + (step.source.has_stem() ? lossy_utf8(step.source.stem().native()) : "undefined"));
  auto moved = move_file_no_replace(step.source, step.destination);
  if (!moved) return fail(moved.error());
  progress.count_file();
  return std::vector<fs::path>{*moved};
}

AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress, StepAction& action) {
  if (journal) journal->planned(steps, std::move(entries));
  StepRun run(steps, journal, folders, progress, action);
  if (action.in_flight() > 1)
    for_each_index_in_flight(steps.size(), action.in_flight(), [&](std::size_t i) { run.make(i); });
  else
    for (std::size_t i = 0; i < steps.size(); ++i) run.make(i);
  return std::move(run).finish();
}

AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress) {
  MoveSteps moves;
  return apply_steps(steps, std::move(entries), journal, folders, progress, moves);
}

}  // namespace orvane
