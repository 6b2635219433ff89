/*
 * Passes a processing run's moves on to the run log. The plan is recorded first, and each file's
 * position in it becomes the number by which later calls mark that file as about to move or as
 * moved. The caller must therefore keep using the indexes of the plan it handed over.
 */
#include "engine/process/process_record.hpp"

#include <string>

namespace orvane {

ProcessRecord::ProcessRecord(store::Journal& journal, std::int64_t run)
    : log_(journal, run, "the processing", kMovesPerCommit) {}

void ProcessRecord::planned(const std::vector<UnsortedMove>& plan) {
  std::vector<PlannedFile> files;
  files.reserve(plan.size());
  // A companion file gets no entry back: it follows its media file by name.
  for (std::size_t i = 0; i < plan.size(); ++i)
    files.push_back({static_cast<std::int64_t>(i), plan[i].source.native(), plan[i].destination.native(),
                     plan[i].time ? entry_text(*plan[i].time) : std::string()});
  log_.planned(std::move(files));
}

Status ProcessRecord::moving(std::size_t index) { return log_.written_ahead(static_cast<std::int64_t>(index)); }

void ProcessRecord::moved(std::size_t index, const std::filesystem::path& destination) {
  log_.done(static_cast<std::int64_t>(index), destination);
}

Status ProcessRecord::finish(std::string_view outcome, std::string_view detail) { return log_.finish(outcome, detail); }

}  // namespace orvane
