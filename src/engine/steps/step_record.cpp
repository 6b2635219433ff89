/*
 * Passes a run's steps to its run log. A step's index in the plan is its row number throughout:
 * planned() numbers the rows from 0, and making() and made() name the same step by that number, so
 * each index must come from that plan.
 */
#include "engine/steps/step_record.hpp"

namespace orvane {

StepRecord::StepRecord(store::Journal& journal, std::int64_t run, std::string_view what)
    : log_(journal, run, what, kMovesPerCommit) {}

void StepRecord::planned(const std::vector<FileStep>& steps, std::string entries) {
  std::vector<PlannedFile> files;
  files.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    files.push_back({static_cast<std::int64_t>(i), steps[i].source.native(), steps[i].destination.native(), steps[i].entry});
  log_.planned(std::move(files), std::move(entries));
}

Status StepRecord::making(std::size_t index) { return log_.written_ahead(static_cast<std::int64_t>(index)); }

Status StepRecord::creating_folders(const std::vector<std::filesystem::path>& folders) {
  return log_.created_folders(folders);
}

void StepRecord::made(std::size_t index, const std::vector<std::filesystem::path>& where) {
  // Only the first place is logged; `where` must not be empty, since front() needs an element.
  log_.done(static_cast<std::int64_t>(index), where.front());
}

Status StepRecord::finish(store::RunOutcome outcome, std::string_view detail) { return log_.finish(outcome, detail); }

}  // namespace orvane
