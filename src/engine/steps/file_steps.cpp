#include "engine/steps/file_steps.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Makes the folders `destination` needs below `top`, the journal holding them first.
Status make_folders(const fs::path& destination, const fs::path& top, StepJournal* journal) {
  const fs::path folder = destination.parent_path();
  const std::vector<fs::path> created = missing_folders(folder, top);
  if (auto held = journal ? journal->creating_folders(created) : Status{}; !held) return held;
  if (!create_folders(folder)) return fail(fmt::format("failed to create folder {:?}", folder.native()));
  return {};
}

// The names are on the disk before the run is taken for done: else a power cut could bring a
// moved file back where it was, to be moved twice.
std::optional<std::string> flush(const std::set<fs::path>& folders) {
  for (const fs::path& folder : folders)
    if (auto synced = sync_folder(folder); !synced)
      return fmt::format("{} ({})", synced.error().message(), fmt::join(synced.error().causes(), ", "));
  return std::nullopt;
}

}  // namespace

std::size_t AppliedSteps::made_count() const {
  return static_cast<std::size_t>(std::ranges::count(outcomes, StepOutcome::made));
}

AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress) {
  if (journal) journal->planned(steps, std::move(entries));
  AppliedSteps applied;
  applied.outcomes.assign(steps.size(), StepOutcome::not_tried);
  applied.places.resize(steps.size());
  std::set<fs::path> touched;  // folders that moved files left or entered
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const FileStep& step = steps[i];
    progress.advance(1);
    if (step.follows && applied.outcomes[*step.follows] != StepOutcome::made) {
      applied.outcomes[i] = StepOutcome::left_behind;
      continue;
    }
    progress.set_status("moving file " + (step.source.has_stem() ? lossy_utf8(step.source.stem().native()) : "undefined"));
    // Without its row, no undo could take the move back: this and every later file stay.
    if (auto held = journal ? journal->making(i) : Status{}; !held) {
      applied.stopped = StepFailure{i, held.error()};
      break;
    }
    if (folders.folders_below)
      if (auto made = make_folders(step.destination, *folders.folders_below, journal); !made) {
        applied.stopped = StepFailure{i, made.error()};
        break;
      }
    auto moved = move_file_no_replace(step.source, step.destination);
    if (!moved) {
      applied.outcomes[i] = StepOutcome::failed;
      applied.failures.push_back({i, moved.error()});
      continue;
    }
    applied.outcomes[i] = StepOutcome::made;
    applied.places[i] = *moved;
    progress.count_file();
    if (journal) journal->made(i, *moved);
    touched.insert(step.source.parent_path());
    touched.insert(moved->parent_path());
  }
  applied.not_flushed = flush(touched);
  return applied;
}

}  // namespace orvane
