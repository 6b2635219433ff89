#pragma once
// The runs of the journal as the user sees them: which one an undo takes, and the undo itself
// for a sort or an import.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "core/gathered.hpp"
#include "engine/journal/undo_rows.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

// What a run's outcome is now: its recorded outcome, or, for one that never ended, running while
// its process lives and interrupted once it is gone.
store::RunOutcome run_state(const store::RunRecord& run);


// Whether an undo can take `run`: a sort or an import that is not fully undone yet.
bool can_undo(const store::RunRecord& run);

// The run an undo takes: the one named (non-zero), else the newest that can be undone.
Result<std::int64_t> run_to_undo(store::Journal& journal, std::int64_t named);

// Undoes run `run`, a sort (its files back into the unsorted folder, their entries into
// `timeline`) or an import (its working copies removed).
Result<UndoOutcome> undo_run(store::Journal& journal, std::int64_t run, Timeline& timeline);

// The line that tells what an undo did.
std::string undo_summary(std::int64_t run, const UndoOutcome& outcome);

// What the start-up sweep may do with what killed runs left: nothing while a run lives (its files
// may be in the making); else each temporary file is removed, unless it is the whole copy of a
// file a killed run was moving whose source is gone, which then takes the name it was meant to
// have; and a move across disks killed between its copy and the source's removal is finished.
class LeftoverTemporaries {
 public:
  static Result<LeftoverTemporaries> read(store::Journal& journal);
  // The run that lives, if one does.
  const std::optional<std::int64_t>& live_run() const { return live_run_; }
  // Where `temporary` belongs when it is such a copy.
  std::optional<std::filesystem::path> completes(const std::filesystem::path& temporary) const;
  // Removes the source of each move a killed run left under both names, where the destination
  // (or, where that was taken, a numbered alternative) holds the same bytes; how many. Otherwise
  // both stay.
  std::size_t finish_moves() const;

 private:
  std::optional<std::int64_t> live_run_;
  std::unordered_map<std::string, store::FileRecord> unfinished_;  // by the destination planned
};

// The journal's runs as the window lists them, followed whoever writes them: read again when the
// journal changed, and while a run is running (its process may end without a word).
class JournalRuns {
 public:
  // Shows the runs of the last look that ended, and starts the next look, which reads the runs
  // again where they changed, on a thread of its own. The frame loop calls it on its half-second tick.
  void follow();
  // Returns once the look under way, if any, has ended, its runs shown.
  void wait();
  // Newest first.
  const std::vector<store::RunRecord>& runs() const { return runs_; }
  // Why there are no runs to show, when the journal cannot be read.
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // The run an undo without a name takes.
  std::optional<std::int64_t> newest_undoable() const;
  // Whether import run `run` read a card or folder, whose check may then be asked for.
  bool read_cards(std::int64_t run) const { return runs_with_cards_.contains(run); }

  // What one look takes along and brings back.
  struct Look {
    // Kept open: the data version it reads tells of the commits of every other connection.
    std::optional<store::Journal> journal;
    std::optional<std::int64_t> data_version;
    std::optional<std::vector<store::RunRecord>> runs;  // read anew; nothing where unchanged
    std::optional<std::string> unavailable;
    std::set<std::int64_t> runs_with_cards{};  // with the runs
  };

 private:
  void show(Look look);

  std::optional<store::Journal> journal_;  // between looks
  std::optional<std::int64_t> data_version_;
  std::vector<store::RunRecord> runs_;
  std::set<std::int64_t> runs_with_cards_;
  std::optional<std::string> unavailable_;
  Gathered<Look> looks_;
};

}  // namespace orvane
