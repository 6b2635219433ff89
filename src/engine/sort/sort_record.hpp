#pragma once
// A sort in the journal: its plan written ahead of the moves, each move marked once made, and
// the way back from the journal to the unsorted folder and the timeline.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/journal/undo_rows.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

// Records one sort run. Its plan is written in batches while the first moves are made, each move
// waiting for its own row; the moves made are marked done in batches: a killed run's last batch is
// read back from where its files are.
class SortRecord final : public SortJournal {
 public:
  SortRecord(store::Journal& journal, std::int64_t run);

  void planned(const SortPlan& plan) override;
  Status moving(std::size_t index) override;
  Status created_folders(const std::vector<std::filesystem::path>& folders) override;
  void moved(std::size_t index, const std::filesystem::path& destination) override;

  // Marks the last moves done and ends the run with `outcome` ("finished", "failed") and its
  // line; the first thing the journal could not record, if any.
  Status finish(std::string_view outcome, std::string_view detail);

 private:
  RunLog log_;
};

// Puts every file sort run `run` moved back to its name in the unsorted folder and its entry back
// into `timeline` (a companion file has none: it follows its media file again), newest move first, with the codes'
// entries the sort used up, then removes the folders the run created that are now
// empty. A file that changed since (size or modification time), or whose way back is taken,
// stays where it is and is named. A killed run's files are found where they are.
// The used-up entries come back with the first undo only.
Result<UndoOutcome> undo_sort(store::Journal& journal, std::int64_t run, Timeline& timeline);

}  // namespace orvane
