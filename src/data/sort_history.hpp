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
#include "data/sort_files.hpp"
#include "data/timeline.hpp"
#include "store/journal.hpp"
#include "store/run_log.hpp"

namespace orvane {

// Records one sort run. Its plan is written in batches while the first moves are made, each move
// waiting for its own row; the moves made are marked done in batches: a killed run's last batch is
// read back from where its files are.
class SortRecord final : public SortJournal {
 public:
  SortRecord(store::Journal& journal, std::int64_t run);

  void planned(const SortPlan& plan) override;
  void moving(std::size_t index) override;
  void created_folders(const std::vector<std::filesystem::path>& folders) override;
  void moved(std::size_t index, const std::filesystem::path& destination) override;

  // Marks the last moves done and ends the run with `outcome` ("finished", "failed") and its
  // line; the first thing the journal could not record, if any.
  Status finish(std::string_view outcome, std::string_view detail);

 private:
  store::RunLog log_;
};

// What an undo did.
struct UndoOutcome {
  std::size_t moved_back = 0;      // a sort's files back in the unsorted folder
  std::size_t copies_removed = 0;  // an import's working copies removed
  std::size_t backups_kept = 0;    // an import's backup copies, which an undo leaves alone
  std::vector<std::string> left;   // each file that stays where it is, and why
  std::size_t folders_removed = 0;
};

// The last step of every undo: removes the folders run `run` created that are empty now (counted
// in `outcome`) and records the run as "undone", or "partly undone" when files were left.
Status finish_undo(store::Journal& journal, std::int64_t run, UndoOutcome& outcome);

// Puts every file sort run `run` moved back to its name in the unsorted folder and its entry back
// into `timeline` (a companion file has none: it follows its media file again), newest move first, with the codes' entries the sort used up, then removes the folders the run created that are now
// empty. A file that changed since (size or modification time), or whose way back is taken,
// stays where it is and is named. A killed run's files are found where they are.
// The used-up entries come back with the first undo only.
Result<UndoOutcome> undo_sort(store::Journal& journal, std::int64_t run, Timeline& timeline);

// The journal's text for a timeline entry's time, "<clock> <device key>", and back.
std::string entry_text(const DeviceTime& time);
Result<DeviceTime> entry_time(const std::string& text);

}  // namespace orvane
